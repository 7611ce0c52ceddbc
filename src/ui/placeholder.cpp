namespace qmrk {}
