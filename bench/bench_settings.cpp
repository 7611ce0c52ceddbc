// The settings file of many profiles: what a start does with it (one reading shared by the
// first window geometry and the load, the profile list, the window state) and what a save
// does (the full write). Run by scripts/bench at 10,000, 40,000 and 200,000 profiles; a file
// of 200,000 profiles (2.6 MB) must start in well under a second.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "settings/settings_store.h"
#include "settings/window_state.h"

namespace {

namespace fs = std::filesystem;

// A file of `profiles` empty records on one line, as a script might write it: 200,000 of them
// make 2.6 MB.
fs::path settings_file_of(int profiles) {
  const fs::path folder =
      fs::temp_directory_path() / ("qmrk-bench-settings-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const fs::path file = folder / ("settings-" + std::to_string(profiles) + ".json");
  if (fs::exists(file)) return file;
  std::string text = R"({"__last_selected__": "p0", "__window_geometry__": "1024x768+448+156")";
  for (int i = 0; i < profiles; ++i) text += ", \"p" + std::to_string(i) + "\": {}";
  text += "}";
  std::ofstream(file, std::ios::binary) << text;
  return file;
}

// The program's diagnostic lines go to nowhere while it is timed.
class QuietOutput {
 public:
  QuietOutput() : saved_(::dup(STDOUT_FILENO)) {
    std::cout.flush();
    std::fflush(stdout);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::close(null);
  }
  ~QuietOutput() {
    std::fflush(stdout);
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
  }
  QuietOutput(const QuietOutput&) = delete;
  QuietOutput& operator=(const QuietOutput&) = delete;

 private:
  int saved_;
};

void StartWithManyProfiles(benchmark::State& state) {
  const int profiles = static_cast<int>(state.range(0));
  const fs::path file = settings_file_of(profiles);
  const QuietOutput quiet;
  for (auto _ : state) {
    qmrk::SettingsStore store(file, file.parent_path() / "app");
    benchmark::DoNotOptimize(qmrk::first_window_geometry(store.reading(), {1920, 1080}));
    const qmrk::LoadResult loaded = store.load_settings();
    if (!loaded.choices || loaded.choices->names.size() != static_cast<std::size_t>(profiles)) {
      state.SkipWithError("the file did not load");
      break;
    }
    benchmark::DoNotOptimize(qmrk::restore_window_state(store.map(), {1920, 1080}));
    benchmark::DoNotOptimize(store.record(loaded.choices->shown));
  }
  state.counters["bytes"] = static_cast<double>(fs::file_size(file));
}
BENCHMARK(StartWithManyProfiles)
    ->Arg(10000)
    ->Arg(40000)
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond);

void SaveWithManyProfiles(benchmark::State& state) {
  const int profiles = static_cast<int>(state.range(0));
  const fs::path file = settings_file_of(profiles);
  const fs::path copy = file.parent_path() / ("saved-" + std::to_string(profiles) + ".json");
  fs::copy_file(file, copy, fs::copy_options::overwrite_existing);
  const QuietOutput quiet;
  qmrk::SettingsStore store(copy, file.parent_path() / "app");
  store.load_settings();
  for (auto _ : state) store.write_full("Profile 0");
}
BENCHMARK(SaveWithManyProfiles)->Arg(10000)->Arg(40000)->Arg(200000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  fs::remove_all(fs::temp_directory_path() / ("qmrk-bench-settings-" + std::to_string(::getpid())),
                 ignored);
  return 0;
}
