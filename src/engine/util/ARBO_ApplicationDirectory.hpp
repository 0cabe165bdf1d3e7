#pragma once
#include <string>

// The folder that holds the running program, or "." when it cannot be told.
std::string ARBO_applicationDirectory();
