/*
 * Provides UIKit-style fonts, colours, paths and text on top of the bitmap contexts, using
 * fontconfig to find faces and pango to lay out text. Drawing goes to the context on top of a
 * per-thread stack, so a caller pushes one before filling, stroking or drawing a string. Font
 * names are resolved against a cached list of installed faces, which is rebuilt after a
 * registration marks it stale. Measuring and drawing share the same font choice, layout set-up and
 * font options, so that measured sizes match what is drawn.
 */
#include "coregraphics/UIKitDrawing.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <atomic>
#include <mutex>
#include <vector>

#include "coregraphics/CGContextPrivate.h"
#include "coregraphics/FontCatalogue.h"

namespace coregraphics {

namespace {

// Per thread, so a context pushed on one thread is not current on another. The entries are plain
// pointers and take no ownership, so a context must stay alive while it is on the stack.
thread_local std::vector<CGContextRef> contextStack;

// ---- font catalogue ----

struct FaceInfo {
  std::string family;  // first family name
  std::vector<std::string> families;
  std::string postscript;
  std::string fullname;
  bool bold;
  bool italic;
};

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Listed again after a font registration (main thread, as every UIFont use).
std::vector<FaceInfo>& faceList() {
  static std::vector<FaceInfo> faces;
  return faces;
}
// Set by a font registration on any thread, read and cleared under the face list's lock.
std::atomic<bool>& facesStale() {
  static std::atomic<bool> stale{true};
  return stale;
}

// Callers walk the returned list after the lock is released, so it must not be rebuilt while a
// loop over it is running.
const std::vector<FaceInfo>& installedFaces() {
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  std::vector<FaceInfo>& faces = faceList();
  if (!facesStale()) return faces;
  // Cleared before the listing starts: a registration arriving during it sets the flag again, and
  // the next call lists once more. Clearing it afterwards could lose that change.
  facesStale() = false;
  faces.clear();
  {

    FcInit();
    // An empty pattern matches any font, and the null configuration below is the current one,
    // which includes the application fonts added by registration.
    FcPattern* pat = FcPatternCreate();
    // The listed patterns carry only the properties named here, so a new field in FaceInfo needs
    // its property added to this set.
    FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, FC_POSTSCRIPT_NAME, FC_FULLNAME, FC_WEIGHT, FC_SLANT, nullptr);
    FcFontSet* fs = FcFontList(nullptr, pat, os);
    for (int i = 0; fs && i < fs->nfont; ++i) {
      FcPattern* p = fs->fonts[i];
      FaceInfo f;
      FcChar8* s = nullptr;
      // A face can have several family names, for instance one per language; the index rises until
      // fontconfig has no more. The strings belong to the pattern and are copied before the set is
      // destroyed.
      for (int k = 0; FcPatternGetString(p, FC_FAMILY, k, &s) == FcResultMatch; ++k)
        f.families.emplace_back(reinterpret_cast<const char*>(s));
      if (f.families.empty()) continue;
      f.family = f.families[0];
      if (FcPatternGetString(p, FC_POSTSCRIPT_NAME, 0, &s) == FcResultMatch) f.postscript = reinterpret_cast<const char*>(s);
      if (FcPatternGetString(p, FC_FULLNAME, 0, &s) == FcResultMatch) f.fullname = reinterpret_cast<const char*>(s);
      // These defaults stand when the pattern has no such property, so a face without a weight or
      // slant counts as regular and upright.
      int weight = FC_WEIGHT_REGULAR;
      int slant = FC_SLANT_ROMAN;
      FcPatternGetInteger(p, FC_WEIGHT, 0, &weight);
      FcPatternGetInteger(p, FC_SLANT, 0, &slant);
      // Demi-bold (180) lies below FC_WEIGHT_BOLD (200) and is not counted as bold. An oblique
      // face counts as italic.
      f.bold = weight >= FC_WEIGHT_BOLD;
      f.italic = slant != FC_SLANT_ROMAN;
      faces.push_back(std::move(f));
    }
    if (fs) FcFontSetDestroy(fs);
    FcObjectSetDestroy(os);
    FcPatternDestroy(pat);
  }
  return faces;
}

// Expects a name already in lower case, as the table keys are; returns null for a name outside the
// table.
const char* metricAlias(const std::string& lowerName) {
  static const std::pair<const char*, const char*> table[] = {
      {"arial", "Liberation Sans"},          {"helvetica", "Liberation Sans"},
      {"times new roman", "Liberation Serif"}, {"times", "Liberation Serif"},
      {"courier new", "Liberation Mono"},    {"courier", "Liberation Mono"},
  };
  for (const auto& e : table)
    if (lowerName == e.first) return e.second;
  return nullptr;
}

// Finds an installed family by name (or the metric-compatible stand-in of a standard family).
bool findFamily(const std::string& name, std::string* family) {
  // Matches any of a face's family names regardless of case but reports the first one, which is
  // the form familyHasFace compares against.
  const std::string l = lower(name);
  for (const auto& f : installedFaces())
    for (const auto& fam : f.families)
      if (lower(fam) == l) {
        *family = f.family;
        return true;
      }
  // Tried only after the installed families, so a real Arial wins over its substitute. The
  // substitute must itself be installed, under exactly this first family name.
  if (const char* alias = metricAlias(l)) {
    for (const auto& f : installedFaces())
      if (f.family == alias) {
        *family = f.family;
        return true;
      }
  }
  return false;
}

// Looks for an upright face only. The comparison is exact, so the family must be in the form
// findFamily reports.
bool familyHasFace(const std::string& family, bool bold) {
  for (const auto& f : installedFaces())
    if (f.family == family && f.bold == bold && !f.italic) return true;
  return false;
}

// Tries the most specific meaning first: a PostScript or full name, which fixes bold and italic,
// then a family name, which gives the regular face, then a family with a bold suffix. The outputs
// count only when it returns true, since a failed suffix attempt may already have written the
// family.
bool resolveFont(const std::string& name, std::string* family, bool* bold, bool* italic) {
  if (name.empty()) return false;
  const std::string l = lower(name);
  for (const auto& f : installedFaces()) {
    if ((!f.postscript.empty() && lower(f.postscript) == l) || (!f.fullname.empty() && lower(f.fullname) == l)) {
      *family = f.family;
      *bold = f.bold;
      *italic = f.italic;
      return true;
    }
  }
  if (findFamily(name, family)) {
    *bold = false;
    *italic = false;
    return true;
  }
  static const char* const boldSuffix = "-bold";
  // With no face of that name installed, "Helvetica-Bold" loses its last 5 characters, and
  // "Helvetica" may lead to Liberation Sans, accepted only if that has an upright bold face.
  // Requiring more than 5 characters keeps a bare "-bold" from giving an empty family.
  if (l.size() > 5 && l.compare(l.size() - 5, 5, boldSuffix) == 0) {
    if (findFamily(name.substr(0, name.size() - 5), family) && familyHasFace(*family, true)) {
      *bold = true;
      *italic = false;
      return true;
    }
  }
  return false;
}

const char* const kSystemFamily = "DejaVu Sans";

// Metrics are not hinted, so measuring and drawing agree at fractional positions.
void applyFontOptions(PangoContext* ctx) {
  cairo_font_options_t* opts = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(opts, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(opts, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_antialias(opts, CAIRO_ANTIALIAS_GRAY);
  pango_cairo_context_set_font_options(ctx, opts);
  cairo_font_options_destroy(opts);
}

// Made once per thread and kept for reuse. It takes the same options as the drawing layouts;
// changing them in one place only would make measured and drawn widths differ.
PangoContext* measuringContext() {
  thread_local PangoContext* ctx = [] {
    PangoContext* c = pango_font_map_create_context(pango_cairo_font_map_get_default());
    applyFontOptions(c);
    return c;
  }();
  return ctx;
}

// The caller frees the description. The absolute size is in device units, free of any resolution
// scaling: size 12 is passed as 12 * 1024 = 12288 pango units.
PangoFontDescription* describe(const UIFont& font) {
  PangoFontDescription* desc = pango_font_description_new();
  pango_font_description_set_family(desc, font.familyName().c_str());
  pango_font_description_set_weight(desc, font.isBold() ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(desc, font.isItalic() ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  pango_font_description_set_absolute_size(desc, font.pointSize() * PANGO_SCALE);
  return desc;
}

std::shared_ptr<UIFont> fontOf(const TextAttributes& attributes) {
  // Without a font attribute the platform uses Helvetica 12.
  if (attributes.font) return attributes.font;
  // Helvetica may be missing along with its substitute, so the system font is the last resort and
  // the result is not null.
  auto f = UIFont::fontWithName("Helvetica", 12);
  return f ? f : UIFont::systemFontOfSize(12);
}

// The layout keeps its own copy of the description, so it can be freed at once. The length is in
// bytes, and both callers check that the text is valid UTF-8 first.
void configureLayout(PangoLayout* layout, const std::string& text, const UIFont& font) {
  PangoFontDescription* desc = describe(font);
  pango_layout_set_font_description(layout, desc);
  pango_font_description_free(desc);
  pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
}

}  // namespace

void UIGraphicsPushContext(CGContextRef context) { contextStack.push_back(context); }
void UIGraphicsPopContext() {
  if (!contextStack.empty()) contextStack.pop_back();
}
CGContextRef UIGraphicsGetCurrentContext() { return contextStack.empty() ? nullptr : contextStack.back(); }

void UIColor::setFill() const {
  if (CGContextRef c = UIGraphicsGetCurrentContext()) CGContextSetRGBFillColor(c, _c.r, _c.g, _c.b, _c.a);
}
void UIColor::setStroke() const {
  if (CGContextRef c = UIGraphicsGetCurrentContext()) CGContextSetRGBStrokeColor(c, _c.r, _c.g, _c.b, _c.a);
}

// The font stores the installed family that was found, not the name asked for: "Arial" may come
// back with the family "Liberation Sans". An unknown name gives null.
std::shared_ptr<UIFont> UIFont::fontWithName(const std::string& name, CGFloat size) {
  std::string family;
  bool bold = false;
  bool italic = false;
  if (!resolveFont(name, &family, &bold, &italic)) return nullptr;
  return std::make_shared<UIFont>(family, bold, italic, size);
}

// The family is not checked against the installed faces; if it is absent, pango picks a substitute
// when the font is used.
std::shared_ptr<UIFont> UIFont::systemFontOfSize(CGFloat size) {
  return std::make_shared<UIFont>(kSystemFamily, false, false, size);
}

std::shared_ptr<UIFont> UIFont::boldSystemFontOfSize(CGFloat size) {
  return std::make_shared<UIFont>(kSystemFamily, true, false, size);
}

// Asks pango once, on the first use of either metric, and keeps the answer for this object.
void UIFont::loadMetrics() const {
  if (_metricsLoaded) return;
  PangoFontDescription* desc = describe(*this);
  PangoFontMetrics* metrics = pango_context_get_metrics(measuringContext(), desc, nullptr);
  _ascender = static_cast<CGFloat>(pango_font_metrics_get_ascent(metrics)) / PANGO_SCALE;
  // Pango gives the descent as a positive distance, while the descender is negative below the
  // baseline: 3072 units become -3.0.
  _descender = -static_cast<CGFloat>(pango_font_metrics_get_descent(metrics)) / PANGO_SCALE;
  pango_font_metrics_unref(metrics);
  pango_font_description_free(desc);
  _metricsLoaded = true;
}

CGFloat UIFont::ascender() const {
  loadMetrics();
  return _ascender;
}

CGFloat UIFont::descender() const {
  loadMetrics();
  return _descender;
}

// Points are only recorded here and reach a context when the path is filled or stroked, so one
// path can be drawn repeatedly and into different contexts. The first segment is a move, because
// addLineToPoint turns a leading line into one.
struct UIBezierPath::Impl {
  struct Segment {
    bool move;
    CGPoint p;
  };
  std::vector<Segment> segments;
  bool closed{false};

  // Starts a new path in the context and traces the segments into it.
  void trace(CGContextRef c) const {
    CGContextBeginPath(c);
    for (const auto& s : segments) {
      if (s.move)
        CGContextMoveToPoint(c, s.p.x, s.p.y);
      else
        CGContextAddLineToPoint(c, s.p.x, s.p.y);
    }
  }
};

UIBezierPath::UIBezierPath() : _impl(new Impl()) {}
UIBezierPath::~UIBezierPath() = default;

std::unique_ptr<UIBezierPath> UIBezierPath::bezierPathWithRect(CGRect r) {
  std::unique_ptr<UIBezierPath> path(new UIBezierPath());
  path->moveToPoint({r.origin.x, r.origin.y});
  path->addLineToPoint({r.origin.x + r.size.width, r.origin.y});
  path->addLineToPoint({r.origin.x + r.size.width, r.origin.y + r.size.height});
  path->addLineToPoint({r.origin.x, r.origin.y + r.size.height});
  path->closePath();
  return path;
}

void UIBezierPath::moveToPoint(CGPoint p) { _impl->segments.push_back({true, p}); }
void UIBezierPath::addLineToPoint(CGPoint p) {
  // A line without a current point starts at that point, as the platform logs and does.
  if (_impl->segments.empty()) {
    _impl->segments.push_back({true, p});
    return;
  }
  _impl->segments.push_back({false, p});
}
void UIBezierPath::closePath() { _impl->closed = true; }
void UIBezierPath::removeAllPoints() {
  _impl->segments.clear();
  _impl->closed = false;
}
bool UIBezierPath::isEmpty() const { return _impl->segments.empty(); }

// Uses the fill colour the context holds at this moment, so UIColor::setFill has to come first.
void UIBezierPath::fill() const {
  CGContextRef c = UIGraphicsGetCurrentContext();
  if (!c || _impl->segments.empty()) return;
  _impl->trace(c);
  CGContextFillPath(c);
}

void UIBezierPath::stroke() const {
  CGContextRef c = UIGraphicsGetCurrentContext();
  if (!c || _impl->segments.empty()) return;
  // The path's own line width is set inside a saved state, so it does not carry over to later
  // strokes in the same context.
  CGContextSaveGState(c);
  CGContextSetLineWidth(c, _lineWidth);
  _impl->trace(c);
  CGContextStrokePath(c);
  CGContextRestoreGState(c);
}

CGSize boundingSizeOfString(const std::string& utf8, const TextAttributes& attributes) {
  // Empty or invalid text measures as zero in both directions, not as one line's height.
  if (utf8.empty() || !g_utf8_validate(utf8.data(), static_cast<gssize>(utf8.size()), nullptr)) return CGSize{};
  PangoLayout* layout = pango_layout_new(measuringContext());
  configureLayout(layout, utf8, *fontOf(attributes));
  PangoRectangle logical;
  // Takes the logical rectangle, which covers advances and line height, not the inked area. No
  // layout width is set, so lines break only at breaks in the text itself. An extent of 20480
  // units is returned as 20.0.
  pango_layout_get_extents(layout, nullptr, &logical);
  g_object_unref(layout);
  return CGSize{static_cast<CGFloat>(logical.width) / PANGO_SCALE, static_cast<CGFloat>(logical.height) / PANGO_SCALE};
}

bool drawStringAtPoint(const std::string& utf8, CGPoint point, const TextAttributes& attributes) {
  CGContextRef c = UIGraphicsGetCurrentContext();
  if (!c) return false;
  if (!g_utf8_validate(utf8.data(), static_cast<gssize>(utf8.size()), nullptr)) return false;
  // Nothing to draw counts as success, but only once a context is known to exist.
  if (utf8.empty()) return true;
  const std::shared_ptr<UIFont> font = fontOf(attributes);
  const CGGState gs = cgContextState(c);
  const CGFloat scale = cgContextScale(c);
  // Without a foreground colour the text is black; the context's fill colour is not consulted. The
  // stroke colour, by contrast, falls back to the context's own.
  const UIColor fillColor = attributes.foregroundColor ? *attributes.foregroundColor : UIColor::blackColor();
  const CGColor strokeColor = attributes.strokeColor ? attributes.strokeColor->cgColor() : gs.stroke;
  const CGFloat oblique = attributes.obliqueness ? *attributes.obliqueness : 0.0;

  cgContextDraw(c, [&](cairo_t* cr) {
    // cairo_stroke draws the whole current path, so anything left from earlier drawing would be
    // outlined along with the glyphs.
    cairo_new_path(cr);
    PangoLayout* layout = pango_cairo_create_layout(cr);
    applyFontOptions(pango_layout_get_context(layout));
    // The layout was created before the options changed, and pango needs to be told so that it
    // drops what it worked out with the old ones.
    pango_layout_context_changed(layout);
    configureLayout(layout, utf8, *font);
    if (oblique != 0.0) {
      // Slant the glyphs about the baseline: the top leans right for a positive obliqueness.
      const double baseline = point.y + static_cast<double>(pango_layout_get_baseline(layout)) / PANGO_SCALE;
      cairo_matrix_t shear;
      // Gives x' = x + oblique * (baseline - y) and leaves y alone. With obliqueness 0.2 and the
      // baseline at 20, a point at y = 10 moves right by 2, and one on the baseline stays put.
      cairo_matrix_init(&shear, 1, 0, -oblique, 1, oblique * baseline, 0);
      cairo_transform(cr, &shear);
      // The layout's context still holds the earlier transformation, so it is refreshed after the
      // shear.
      pango_cairo_update_layout(cr, layout);
    }
    // Pango places the layout's top-left corner at the current point, not its baseline, so point
    // is the top-left of the text.
    cairo_move_to(cr, point.x, point.y);
    if (gs.textMode == kCGTextStroke) {
      pango_cairo_layout_path(cr, layout);
      const CGColor& sc = strokeColor;
      cairo_set_source_rgba(cr, sc.r, sc.g, sc.b, sc.a);
      // A width of zero or less becomes a thin line of 1 / scale, for example 0.5 at a scale of 2.
      cairo_set_line_width(cr, gs.lineWidth > 0 ? gs.lineWidth : (scale > 0 ? 1.0 / scale : 1.0));
      cairo_set_line_join(cr, gs.lineJoin == kCGLineJoinRound   ? CAIRO_LINE_JOIN_ROUND
                              : gs.lineJoin == kCGLineJoinBevel ? CAIRO_LINE_JOIN_BEVEL
                                                                : CAIRO_LINE_JOIN_MITER);
      cairo_stroke(cr);
    } else {
      const CGColor& fc = fillColor.cgColor();
      cairo_set_source_rgba(cr, fc.r, fc.g, fc.b, fc.a);
      pango_cairo_show_layout(cr, layout);
    }
    g_object_unref(layout);
  });
  return true;
}

// Only marks the face list; the next font lookup rebuilds it. Pango's map caches matches of its
// own and is told separately, provided it is the fontconfig kind. UIFont objects that already
// exist keep the family they were given.
void fontCatalogueChanged() {
  facesStale() = true;
  PangoFontMap* map = pango_cairo_font_map_get_default();
  if (PANGO_IS_FC_FONT_MAP(map)) pango_fc_font_map_config_changed(PANGO_FC_FONT_MAP(map));
}

}  // namespace coregraphics
