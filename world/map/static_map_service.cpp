// Static map images: query parsing, the Cairo drawing of the town, JPEG/PNG,
// the cache and the hand-off to the work pool.
#include "world/map/static_map_service.h"

#include "world/crypto_util.h"
#include "world/work_pool.h"

#include <cairo.h>
#include <cstdio>
#include <jpeglib.h>

#include <charconv>
#include <cmath>
#include <memory>
#include <vector>

namespace skv::world {

namespace {

// The width of the Web Mercator plane in metres; at zoom 0 it fits one 256-pixel tile.
constexpr double kCircumference = 2.0 * 20037508.34;
constexpr int kMaxSide = 1920;   // logical pixels per side
constexpr int kMaxPixels = 2560; // encoded pixels per side

// Turns "%41" into "A" and "+" into a space. A malformed escape such as "%4g", or one cut short by
// the end of the text, is kept as it stands and is no error.
std::string PercentDecode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            unsigned v = 0;
            auto [p, ec] = std::from_chars(s.data() + i + 1, s.data() + i + 3, v, 16);
            // Both digits must have been used; from_chars alone would accept "4g" as 4.
            if (ec == std::errc() && p == s.data() + i + 3) {
                out += static_cast<char>(v);
                // The loop's own step passes the third character of the escape.
                i += 2;
                continue;
            }
        }
        out += s[i] == '+' ? ' ' : s[i];
    }
    return out;
}

// Accepts the text only when all of it is a number, so "12x", an empty string and a leading space
// are refused. For doubles from_chars also reads "inf" and "nan", which callers must rule out
// themselves.
template <typename T> std::optional<T> Num(std::string_view s) {
    T v{};
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

// Reads one style rule, parts separated by '|', and applies it after the last part, so the order
// of the parts does not matter. "feature:road|element:geometry|color:0xff8800" sets Road to
// 0xff8800. Unknown parts are skipped, and a later rule overrides an earlier one for the same
// colour.
void ApplyStyle(StaticMapRequest& r, const std::string& style) {
    std::string feature = "all", element = "all";
    std::optional<uint32_t> color;
    bool off = false;
    size_t start = 0;
    // `<=` lets a trailing '|' yield one last empty part; substr accepts a start equal to the
    // length but throws beyond it.
    while (start <= style.size()) {
        const size_t bar = style.find('|', start);
        const std::string part =
            style.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        if (part.starts_with("feature:"))
            feature = part.substr(8);
        else if (part.starts_with("element:"))
            element = part.substr(8);
        else if (part.starts_with("color:0x") && part.size() == 14) {
            uint32_t v = 0;
            auto [p, ec] = std::from_chars(part.data() + 8, part.data() + 14, v, 16);
            if (ec == std::errc()) color = v;
        } else if (part == "visibility:off")
            off = true;
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    // A rule without a colour, or with visibility:off, leaves the request's colours as they are.
    if (!color || off) return;
    // Rules for labels end here, since the drawing has no text.
    const bool geometry = element == "all" || element.starts_with("geometry");
    if (!geometry) return;
    // Land, roads, highways and buildings ignore stroke rules, because each has one fill colour.
    // Water and parks take any geometry rule, and the outline of buildings takes only a stroke
    // rule.
    if (feature == "all" && element != "geometry.stroke")
        r.Land = *color;
    else if (feature == "road" && element != "geometry.stroke")
        r.Road = *color;
    else if (feature == "road.highway" && element != "geometry.stroke")
        r.Highway = *color;
    else if (feature == "water")
        r.Water = *color;
    else if (feature == "poi.park" || feature == "landscape.natural")
        r.Park = *color;
    else if (feature == "poi" && element != "geometry.stroke")
        r.Built = *color;
    else if (feature == "landscape.man_made" && element == "geometry.stroke")
        r.BuiltStroke = *color;
}

// Splits 0xRRGGBB into Cairo's 0 to 1 range: 0xff8000 becomes 1.0, about 0.5 and 0.
void SetColor(cairo_t* cr, uint32_t c) {
    cairo_set_source_rgb(cr, ((c >> 16) & 255) / 255.0, ((c >> 8) & 255) / 255.0,
                         (c & 255) / 255.0);
}

// Reads the pixels straight from the surface's memory, so the caller must flush the surface first.
ErrorOr<std::string> EncodeJpeg(cairo_surface_t* surface, int quality) {
    const int w = cairo_image_surface_get_width(surface),
              h = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr jerr{};
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    // libjpeg allocates this buffer and replaces it as the output grows. `out` and `outSize` are
    // final only after jpeg_finish_compress, and freeing the buffer is left to this function.
    jpeg_mem_dest(&cinfo, &out, &outSize);
    cinfo.image_width = static_cast<JDIMENSION>(w);
    cinfo.image_height = static_cast<JDIMENSION>(h);
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_EXT_BGRX; // Cairo RGB24 in memory on little-endian
    // Must follow the choice of input colour space, which the defaults depend on, and come before
    // the quality, whose tables it would otherwise overwrite.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // Rows are `stride` bytes apart, which Cairo may make larger than 4 bytes times the width.
        // next_scanline moves on with each row written.
        JSAMPROW row = data + static_cast<size_t>(cinfo.next_scanline) * stride;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    std::string bytes(reinterpret_cast<char*>(out), outSize);
    jpeg_destroy_compress(&cinfo);
    std::free(out);
    return bytes;
}

// Cairo hands the PNG over in several pieces, so each one is appended to the string behind
// `closure`.
cairo_status_t AppendBytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

} // namespace

// Walks the pairs in order and stops at the first bad value. Names it does not know, among them
// "key", are ignored. When a name is repeated the last value counts, except for "style", whose
// rules add up.
ErrorOr<StaticMapRequest> ParseStaticMapQuery(std::string_view query) {
    StaticMapRequest r;
    bool center = false, size = false;
    size_t start = 0;
    while (start <= query.size()) {
        const size_t amp = query.find('&', start);
        const std::string_view pair = query.substr(
            start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
        const size_t eq = pair.find('=');
        // Decoding comes after the split, so an escaped '&' or '=' inside a value does not cut it.
        // A pair without '=' is all name with an empty value.
        const std::string name = PercentDecode(pair.substr(0, eq));
        const std::string value =
            eq == std::string_view::npos ? "" : PercentDecode(pair.substr(eq + 1));
        if (name == "center") {
            const size_t comma = value.find(',');
            auto lat = comma == std::string::npos
                           ? std::nullopt
                           : Num<double>(std::string_view(value).substr(0, comma));
            auto lon = comma == std::string::npos
                           ? std::nullopt
                           : Num<double>(std::string_view(value).substr(comma + 1));
            // NaN passes every range comparison below as "not too large", so finiteness is tested
            // separately. The latitude stops near the edge of Web Mercator, whose y runs to
            // infinity at the poles.
            if (!lat || !lon || !std::isfinite(*lat) || !std::isfinite(*lon) ||
                std::fabs(*lat) > 85.05 || std::fabs(*lon) > 180.0)
                return Error::From("center must be latitude,longitude");
            r.CenterLat = *lat;
            r.CenterLon = *lon;
            center = true;
        } else if (name == "zoom") {
            auto z = Num<int>(value);
            if (!z || *z < kMinMapZoom || *z > kMaxMapZoom)
                return Error::From("zoom must be " + std::to_string(kMinMapZoom) + " to " +
                                   std::to_string(kMaxMapZoom));
            r.Zoom = *z;
        } else if (name == "size") {
            const size_t x = value.find('x');
            auto w = x == std::string::npos ? std::nullopt
                                            : Num<int>(std::string_view(value).substr(0, x));
            auto h = x == std::string::npos ? std::nullopt
                                            : Num<int>(std::string_view(value).substr(x + 1));
            // A missing 'x' has left both empty. "640x480x2" fails too, because "480x2" is not a
            // whole number.
            if (!w || !h || *w < 1 || *h < 1 || *w > kMaxSide || *h > kMaxSide)
                return Error::From("size must be WIDTHxHEIGHT, 1 to 1920 each");
            r.Width = *w;
            r.Height = *h;
            size = true;
        } else if (name == "scale") {
            auto s = Num<int>(value);
            if (!s || (*s != 1 && *s != 2 && *s != 4))
                return Error::From("scale must be 1, 2 or 4");
            r.Scale = *s;
        } else if (name == "format") {
            if (value == "png" || value == "png8" || value == "png32")
                r.Format = "png";
            else if (value == "jpg" || value == "jpg-baseline")
                r.Format = "jpg", r.Quality = 85;
            else if (value == "jpg90")
                r.Format = "jpg", r.Quality = 90;
            else if (value == "jpg80")
                r.Format = "jpg", r.Quality = 80;
            else
                return Error::From(
                    "format must be png, png8, png32, jpg, jpg80, jpg90 or jpg-baseline");
        } else if (name == "style") {
            ApplyStyle(r, value);
        }
        if (amp == std::string_view::npos) break;
        start = amp + 1;
    }
    // Only the centre and the size are required; other settings keep the defaults of the request.
    if (!center) return Error::From("center is required");
    if (!size) return Error::From("size is required");
    // Tested after the loop because size and scale may come in either order. 640 at scale 4 gives
    // 2560 and passes, 1920 at scale 2 gives 3840 and is refused. The largest product, 7680, is
    // far from overflowing an int.
    if (r.Width * r.Scale > kMaxPixels || r.Height * r.Scale > kMaxPixels)
        return Error::From("size times scale must stay within 2560 pixels");
    return r;
}

// Two requests may share a key only when they give the same picture, so a new field that affects
// the drawing must be added here. 17 significant digits tell any two different doubles apart.
std::string CacheKeyOf(const StaticMapRequest& r) {
    char key[320];
    std::snprintf(key, sizeof key, "%.17g,%.17g|%d|%dx%d@%d|%s%d|%x,%x,%x,%x,%x,%x,%x", r.CenterLat,
                  r.CenterLon, r.Zoom, r.Width, r.Height, r.Scale, r.Format.c_str(), r.Quality,
                  r.Land, r.Road, r.Highway, r.Water, r.Park, r.Built, r.BuiltStroke);
    return key;
}

// Paints from back to front: land, blocks, river, streets, highways. Each layer covers the ones
// before it, so their order decides what shows at a crossing. An empty `cancelled` means the
// drawing cannot be given up.
ErrorOr<std::string> RenderStaticMap(const StaticMapRequest& r, const Town& town,
                                     const CancelCheck& cancelled) {
    // Asked between pieces of work, so a drawing that is no longer wanted stops soon.
    auto stop = [&] { return cancelled && cancelled(); };
    const Error gaveUp = Error::From("the drawing was given up");
    const int w = r.Width * r.Scale, h = r.Height * r.Scale;
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h), cairo_surface_destroy);
    // Cairo does not return null on failure but a surface carrying an error status. The holders
    // release everything on each early return.
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        return Error::From("cannot make the picture");
    std::unique_ptr<cairo_t, decltype(&cairo_destroy)> crHolder(cairo_create(surface.get()),
                                                                cairo_destroy);
    cairo_t* cr = crHolder.get();
    // Metres per output pixel; the picture's y grows southwards.
    const double mpp = kCircumference / (256.0 * std::pow(2.0, r.Zoom) * r.Scale);
    // At zoom 17 and scale 1 a pixel is about 1.19 m. Scale 2 halves that while doubling the
    // pixels per side, so the picture shows the same ground in finer detail.
    const double cx = MercatorX(r.CenterLon), cy = MercatorY(r.CenterLat);
    const double minX = cx - w / 2.0 * mpp, maxX = cx + w / 2.0 * mpp;
    const double minY = cy - h / 2.0 * mpp, maxY = cy + h / 2.0 * mpp;
    auto px = [&](double x) { return (x - minX) / mpp; };
    auto py = [&](double y) { return (maxY - y) / mpp; };

    SetColor(cr, r.Land);
    cairo_paint(cr);

    // One index more on each side, so that blocks cut by the edge and the thick lines just outside
    // it are still drawn.
    const int64_t i0 = town.IndexX(minX) - 1, i1 = town.IndexX(maxX) + 1;
    const int64_t j0 = town.IndexY(minY) - 1, j1 = town.IndexY(maxY) + 1;
    // Also bounds the work: from 40000 blocks on, blocks are skipped and only every fourth street
    // is drawn.
    const bool detail = (i1 - i0) * (j1 - j0) < 40000; // blocks drawn only when visible enough
    // What would be under a pixel or two is not drawn at all.
    const bool blocksVisible = Town::kBlock / mpp >= 1.0;
    const bool streetsVisible = Town::kBlock / mpp >= 2.0;
    // Highways are kHighwayEvery blocks apart, so they stay readable at lower zooms than the
    // streets do.
    const bool highwaysVisible = Town::kBlock * Town::kHighwayEvery / mpp >= 2.0;
    if (detail && blocksVisible) {
        for (int64_t i = i0; i <= i1; ++i) {
            // Asked once per column, which keeps the check cheap next to the drawing and still
            // frequent.
            if (stop()) return gaveUp;
            for (int64_t j = j0; j <= j1; ++j) {
                const double x0 = town.StreetX(i), x1 = town.StreetX(i + 1);
                const double y0 = town.StreetY(j), y1 = town.StreetY(j + 1);
                const auto kind = town.BlockKind(i, j);
                // Metres left free on each side of the block for the streets, which are drawn
                // later.
                const double inset = 12.0;
                if (kind == Town::Block::Water) {
                    SetColor(cr, r.Water);
                    // Cairo measures from the top left corner and the picture's y grows
                    // southwards, so the rectangle starts at the block's northern edge, y1.
                    cairo_rectangle(cr, px(x0 + inset), py(y1 - inset), (x1 - x0 - 2 * inset) / mpp,
                                    (y1 - y0 - 2 * inset) / mpp);
                    cairo_fill(cr);
                } else if (kind == Town::Block::Park) {
                    SetColor(cr, r.Park);
                    cairo_rectangle(cr, px(x0 + inset), py(y1 - inset), (x1 - x0 - 2 * inset) / mpp,
                                    (y1 - y0 - 2 * inset) / mpp);
                    cairo_fill(cr);
                } else if (mpp < 4.0) {
                    // A few buildings per block, from the block's own hash.
                    const uint32_t hsh = town.Hash(i, j, 51);
                    const int count = 1 + static_cast<int>(hsh % 4);
                    // With 100 m of usable width and 4 buildings, each gets 25 m and is drawn 19 m
                    // wide, leaving 3 m on both sides.
                    const double bw = (x1 - x0 - 2 * inset) / count;
                    for (int k = 0; k < count; ++k) {
                        // Four hash bits are set aside per building and three used, giving a depth
                        // of 35% to 70% of the usable height, measured from the northern edge.
                        const double depth =
                            (0.35 + ((hsh >> (k * 4)) % 8) / 20.0) * (y1 - y0 - 2 * inset);
                        const double bx = x0 + inset + k * bw + 3.0;
                        SetColor(cr, r.Built);
                        cairo_rectangle(cr, px(bx), py(y1 - inset), (bw - 6.0) / mpp, depth / mpp);
                        // Keeps the path so that the stroke below can outline the same rectangle;
                        // cairo_stroke then clears it for the next one.
                        cairo_fill_preserve(cr);
                        SetColor(cr, r.BuiltStroke);
                        cairo_set_line_width(cr, std::max(1.0, 1.5 / mpp));
                        cairo_stroke(cr);
                    }
                }
            }
        }
    }
    // The river: a band of water meandering east-west every 6 km.
    {
        SetColor(cr, r.Water);
        cairo_set_line_width(cr, std::max(1.0, 90.0 / mpp));
        const double period = 6000.0;
        // The curve strays at most 300 + 120 = 420 m from its base line and the band adds 45 m, so
        // a margin of 600 m misses no river that touches the picture.
        const int64_t k0 = static_cast<int64_t>(std::floor((minY - 600) / period));
        const int64_t k1 = static_cast<int64_t>(std::ceil((maxY + 600) / period));
        for (int64_t k = k0; k <= k1; ++k) {
            const double base = k * period + 1700.0;
            // A point every 4 pixels is smooth enough, and the lower bound of 10 m avoids needless
            // points when zoomed in.
            const double step = std::max(mpp * 4.0, 10.0);
            bool first = true;
            if (stop()) return gaveUp;
            // Starts and ends a step outside the picture, so the ends of the line do not show.
            for (double x = minX - step; x <= maxX + step; x += step) {
                const double y = base + 300.0 * std::sin(x / 900.0) + 120.0 * std::sin(x / 310.0);
                if (first)
                    cairo_move_to(cr, px(x), py(y));
                else
                    cairo_line_to(cr, px(x), py(y));
                first = false;
            }
            cairo_stroke(cr);
        }
    }
    // Streets, then highways on top.
    for (int pass = 0; pass < 2; ++pass) {
        // The first pass draws the ordinary streets and the second the highways, which therefore
        // run unbroken over the crossings.
        const bool highways = pass == 1;
        if (!(highways ? highwaysVisible : streetsVisible)) continue;
        if (stop()) return gaveUp;
        SetColor(cr, highways ? r.Highway : r.Road);
        cairo_set_line_width(cr, std::max(1.0, (highways ? 22.0 : 10.0) / mpp));
        for (int64_t i = i0; i <= i1; ++i) {
            if (Town::IsHighway(i) != highways) continue;
            if (!highways && !detail && (i % 4) != 0) continue;
            cairo_move_to(cr, px(town.StreetX(i)), 0);
            cairo_line_to(cr, px(town.StreetX(i)), h);
        }
        for (int64_t j = j0; j <= j1; ++j) {
            if (Town::IsHighway(j) != highways) continue;
            if (!highways && !detail && (j % 4) != 0) continue;
            cairo_move_to(cr, 0, py(town.StreetY(j)));
            cairo_line_to(cr, w, py(town.StreetY(j)));
        }
        // All lines of a pass are gathered in one path and stroked together.
        cairo_stroke(cr);
    }
    // Cairo requires pending drawing to be flushed before the pixel memory is read directly, as
    // the JPEG path does.
    cairo_surface_flush(surface.get());
    // The last chance to give up, since encoding does not ask.
    if (stop()) return gaveUp;
    if (r.Format == "jpg") return EncodeJpeg(surface.get(), r.Quality);
    std::string png;
    if (cairo_surface_write_to_png_stream(surface.get(), AppendBytes, &png) != CAIRO_STATUS_SUCCESS)
        return Error::From("cannot encode the picture");
    return png;
}

// Checks method, key and query in that order, so a caller without the key gets 403 whatever else
// the query holds. A cached picture is answered at once on the calling thread; drawing goes to the
// pool when there is one.
HttpReplyOut StaticMapService::Handle(const HttpRequestIn& request) {
    HttpReplyOut reply;
    reply.LogName = "staticmap";
    reply.ContentType = "text/plain; charset=utf-8";
    if (request.Method != "GET") {
        reply.Status = 405;
        reply.Allow = "GET";
        reply.Body = "only GET";
        return reply;
    }
    // The key comes first in the query; read it without keeping it anywhere.
    std::string givenKey;
    {
        size_t start = 0;
        const std::string_view q = request.Query;
        while (start <= q.size()) {
            const size_t amp = q.find('&', start);
            const std::string_view pair = q.substr(
                start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
            if (pair.starts_with("key=")) givenKey = PercentDecode(pair.substr(4));
            if (amp == std::string_view::npos) break;
            start = amp + 1;
        }
    }
    // With no key configured every request is refused, instead of an empty key matching an empty
    // setting.
    if (key_.empty() || givenKey.empty() || !SecureEquals(givenKey, key_)) {
        reply.Status = 403;
        reply.Body = "The provided API key is invalid.";
        return reply;
    }
    auto parsed = ParseStaticMapQuery(request.Query);
    if (parsed.IsError()) {
        reply.Status = 400;
        reply.Body = parsed.GetError().Message;
        return reply;
    }
    const std::string cacheKey = CacheKeyOf(*parsed);
    if (auto hit = Cached(cacheKey)) {
        reply.Body = std::move(*hit);
        reply.ContentType = parsed->Format == "jpg" ? "image/jpeg" : "image/png";
        reply.LogName = "staticmap (cached)";
        return reply;
    }
    // Without a pool the picture is drawn on the calling thread, and only the deadline can stop
    // it.
    if (pool_ == nullptr) return Draw(*parsed, cacheKey, {});
    auto later = std::make_shared<HttpDeferred>();
    later->Pool = pool_;
    // The work runs after Handle() has returned, so it holds its own copies of the request and the
    // cache key. It keeps only a plain pointer to the service, which must therefore outlive the
    // queued work.
    later->Work = [this, request = *parsed, cacheKey](const CancelCheck& cancelled) {
        return Draw(request, cacheKey, cancelled);
    };
    reply.Later = std::move(later);
    return reply;
}

HttpReplyOut StaticMapService::Draw(const StaticMapRequest& request, const std::string& cacheKey,
                                    const CancelCheck& cancelled) {
    HttpReplyOut reply;
    reply.LogName = "staticmap";
    reply.ContentType = "text/plain; charset=utf-8";
    // The same picture may have been drawn while this one waited its turn.
    if (auto hit = Cached(cacheKey)) {
        reply.Body = std::move(*hit);
        reply.ContentType = request.Format == "jpg" ? "image/jpeg" : "image/png";
        reply.LogName = "staticmap (cached)";
        return reply;
    }
    // Counted from the start of the drawing, so time spent waiting in the pool does not use it up.
    const auto deadline = std::chrono::steady_clock::now() + settings_.Deadline;
    bool late = false;
    auto stop = [&] {
        // Cancellation is asked first, so `late` becomes true only when the deadline itself ended
        // the drawing; the reply below relies on that.
        if (cancelled && cancelled()) return true;
        late = std::chrono::steady_clock::now() >= deadline;
        return late;
    };
    auto image = RenderStaticMap(request, town_, stop);
    {
        std::lock_guard lock(cacheMutex_);
        // Counts drawings that were given up or failed too, but not cache hits.
        ++drawn_;
    }
    if (image.IsError()) {
        // Running late or being cancelled gives 503, while a failure of the drawing or encoding
        // itself gives 500.
        reply.Status = late ? 503 : (cancelled && cancelled() ? 503 : 500);
        reply.Body = late ? "the picture took too long to draw" : image.GetError().Message;
        return reply;
    }
    // Must come before the move below, which empties the image.
    Keep(cacheKey, image.Value());
    reply.Body = std::move(image.Value());
    reply.ContentType = request.Format == "jpg" ? "image/jpeg" : "image/png";
    return reply;
}

std::optional<std::string> StaticMapService::Cached(const std::string& key) {
    std::lock_guard lock(cacheMutex_);
    auto found = index_.find(key);
    if (found == index_.end()) return std::nullopt;
    // Moves the entry to the front as the most recently used. splice relinks the node without
    // copying, so the iterator stored in index_ stays valid.
    lru_.splice(lru_.begin(), lru_, found->second);
    // The copy is made while the lock is held, because another thread may evict the entry right
    // afterwards.
    return found->second->second;
}

void StaticMapService::Keep(const std::string& key, const std::string& bytes) {
    std::lock_guard lock(cacheMutex_);
    // Two threads can draw the same picture at once; the second result is dropped, as a second
    // list entry would lose its place in the index. A picture larger than the whole budget would
    // only push out everything else.
    if (index_.contains(key) || bytes.size() > settings_.CacheBytes) return;
    lru_.emplace_front(key, bytes);
    index_[key] = lru_.begin();
    cachedBytes_ += bytes.size() + key.size();
    // With a budget of 100, a total of 120 and an oldest entry of 40, one eviction leaves 80. The
    // key's bytes count as well, so a picture that barely fits may itself be evicted.
    while (cachedBytes_ > settings_.CacheBytes && !lru_.empty()) {
        auto& oldest = lru_.back();
        cachedBytes_ -= oldest.second.size() + oldest.first.size();
        // `oldest` refers into the list, so the index entry has to go before the node does.
        index_.erase(oldest.first);
        lru_.pop_back();
    }
}

size_t StaticMapService::Drawn() const {
    std::lock_guard lock(cacheMutex_);
    return drawn_;
}

} // namespace skv::world
