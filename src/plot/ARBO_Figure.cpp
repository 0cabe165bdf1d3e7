/*
 * Runs a caller's drawing function against a Cairo surface and sends the result to a file or a
 * string. Both ways go through render, which picks the surface for the format, paints a white
 * ground, calls the drawing and hands back the first Cairo status that is not success; the callers
 * turn that into an ARBO_FigureError. The file way writes through an ARBO_AtomicFile, and on
 * success its commit comes last, once Cairo has delivered everything.
 */
#include "plot/ARBO_Figure.hpp"

#include "engine/util/ARBO_AtomicFile.hpp"

#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <memory>

namespace {

cairo_status_t toStream(void* closure, const unsigned char* data, unsigned int length) {
    auto* out = static_cast<std::ostream*>(closure);
    out->write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(length));
    // A failed stream is passed on as a Cairo status, which the surface keeps, so render can
    // report it at the end.
    return *out ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
}

struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDeleter {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};

// Draws and writes to `out`; the status of the first failure, or success.
cairo_status_t render(ARBO_FigureFormat format, std::ostream& out, int width, int height,
                      const std::function<void(cairo_t*)>& draw) {
    std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface;
    switch (format) {
    case ARBO_FigureFormat::Svg: surface.reset(cairo_svg_surface_create_for_stream(toStream, &out, width, height)); break;
    case ARBO_FigureFormat::Pdf: surface.reset(cairo_pdf_surface_create_for_stream(toStream, &out, width, height)); break;
    case ARBO_FigureFormat::Png: surface.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height)); break;
    }
    if (const cairo_status_t s = cairo_surface_status(surface.get()); s != CAIRO_STATUS_SUCCESS) return s;
    {
        // The context lives in its own block so that it is gone before the surface is finished or
        // written out.
        std::unique_ptr<cairo_t, ContextDeleter> cr(cairo_create(surface.get()));
        cairo_set_source_rgb(cr.get(), 1, 1, 1);
        cairo_paint(cr.get());
        draw(cr.get());
        if (const cairo_status_t s = cairo_status(cr.get()); s != CAIRO_STATUS_SUCCESS) return s;
    }
    if (format == ARBO_FigureFormat::Png) {
        cairo_surface_flush(surface.get());
        return cairo_surface_write_to_png_stream(surface.get(), toStream, &out);
    }
    // SVG and PDF surfaces may hold output back until they are finished, so the status is only
    // final after this call.
    cairo_surface_finish(surface.get());
    return cairo_surface_status(surface.get());
}

}  // namespace

std::optional<ARBO_FigureFormat> ARBO_Figure::formatOf(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    // Lower case lets FIGURE.PDF pass as .pdf; the unsigned char matters, since tolower is
    // undefined for negative values.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ext == ".svg") return ARBO_FigureFormat::Svg;
    if (ext == ".png") return ARBO_FigureFormat::Png;
    if (ext == ".pdf") return ARBO_FigureFormat::Pdf;
    return std::nullopt;
}

void ARBO_Figure::write(const std::string& path, int width, int height, const std::function<void(cairo_t*)>& draw) {
    const auto format = formatOf(path);
    if (!format) throw ARBO_FigureError("'" + path + "' is not a .svg, .png or .pdf file name");
    ARBO_AtomicFile file(path);
    if (!file.ok()) throw ARBO_FigureError(file.commit());
    if (const cairo_status_t s = render(*format, file.stream(), width, height, draw); s != CAIRO_STATUS_SUCCESS) {
        // A failed write: the file knows why (a full disk), cairo only that it failed.
        if (s == CAIRO_STATUS_WRITE_ERROR)
            if (const std::string error = file.commit(); !error.empty()) throw ARBO_FigureError(error);
        throw ARBO_FigureError("cannot write " + path + ": " + cairo_status_to_string(s));
    }
    // Success from Cairo is not enough: the commit can still fail, and its text is then the error.
    if (const std::string error = file.commit(); !error.empty()) throw ARBO_FigureError(error);
}

std::string ARBO_Figure::svg(int width, int height, const std::function<void(cairo_t*)>& draw) {
    std::ostringstream out;
    if (const cairo_status_t s = render(ARBO_FigureFormat::Svg, out, width, height, draw); s != CAIRO_STATUS_SUCCESS)
        throw ARBO_FigureError(std::string("cannot draw a picture: ") + cairo_status_to_string(s));
    return out.str();
}

void ARBO_Figure::releaseFontCaches() {
    // Cairo's font caches can hold fontconfig objects, so they are dropped before FcFini.
    cairo_debug_reset_static_data();
    FcFini();
}
