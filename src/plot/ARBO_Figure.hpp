#pragma once
// Writing a Cairo drawing as SVG, PNG or PDF, chosen by the file's extension. The file is written
// whole or not at all: a temporary name in the same folder, renamed over the target once Cairo and
// the stream report success.
#include <cairo.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

enum class ARBO_FigureFormat { Svg, Png, Pdf };

struct ARBO_FigureError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class ARBO_Figure {
public:
    // From the extension (.svg, .png, .pdf, any case); none for another one.
    static std::optional<ARBO_FigureFormat> formatOf(const std::string& path);
    // Draws a width × height picture (pixels for PNG, points otherwise) on a white ground into
    // path. Throws ARBO_FigureError naming the file when it cannot be written.
    static void write(const std::string& path, int width, int height, const std::function<void(cairo_t*)>& draw);
    // The same drawing as the text of an SVG document, for pages that hold their pictures.
    // Throws ARBO_FigureError when Cairo fails.
    static std::string svg(int width, int height, const std::function<void(cairo_t*)>& draw);
    // Frees Cairo's and fontconfig's process-wide font caches, so that a leak checker sees only
    // real leaks. Only when no Cairo object is left and none will be made: at the end of a program.
    static void releaseFontCaches();
};

// Calls ARBO_Figure::releaseFontCaches when it goes out of scope, also on the way out of an error.
struct ARBO_FontCacheRelease {
    ARBO_FontCacheRelease() = default;
    ARBO_FontCacheRelease(const ARBO_FontCacheRelease&) = delete;
    ARBO_FontCacheRelease& operator=(const ARBO_FontCacheRelease&) = delete;
    ~ARBO_FontCacheRelease() { ARBO_Figure::releaseFontCaches(); }
};
