// The small data set the whole program needs to start, written by our own
// code into a folder: the files every start step reads.
#pragma once

#include <string>

void writeTestDataSet(const std::string& folder);
