#pragma once
// Where plot data goes, spelled here once: evolve's file in its output folder, and the one that
// the experiments' populations and the automatic run share there.
#include <string>

inline constexpr const char* kARBO_RunPlotData = "plotData.dat";
inline constexpr const char* kARBO_SharedPlotData = "plotdata/plotData.dat";

// `name` (one of the two above) in `folder`.
inline std::string ARBO_plotDataIn(const std::string& folder, const char* name) { return folder + "/" + name; }
