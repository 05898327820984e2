// The supervisor's closing record: "exit N", its exit code, written last
// of all into the file the launcher named in GAUGEHOST_CLOSING, which no
// worker is given (the variable is taken out of the environment workers
// inherit) and no sandbox can reach. The launcher exits 0 only on it.
#pragma once

// Takes the file's name out of the environment; once, at the start.
void TakeClosingRecordFile();
// Writes the record, when the launcher asked for one.
void WriteClosingRecord(int code);
