#pragma once

#include <functional>
#include <string>

namespace qmrk {

// How a dialog hands a web address to the browser; tests put a recorder in its place.
using UrlOpener = std::function<void(const std::string&)>;

// Opens the address in the user's default web browser.
void open_in_browser(const std::string& url);

}  // namespace qmrk
