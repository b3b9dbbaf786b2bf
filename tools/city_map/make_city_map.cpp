// skv_city_map: draws the city overview's picture with the world's own town
// renderer, in the live map's dark style, so the overview shows the streets
// the live map shows (the world's default seed). The picture's centre lies
// where the overview's placement puts it: the fixed centre shifted by the
// placement's offsets. The output is committed; run it again after changing
// the overview's scale:
//   build/dev/tools/skv_city_map assets/sprites/CityMap/overview.jpg
#include "map/city_map.h"
#include "map/geo.h"
#include "map/map_tables.h"
#include "world/map/static_map_service.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

int main(int argc, char** argv) {
    using namespace skv;
    if (argc != 2) {
        std::fprintf(stderr, "usage: skv_city_map OUTPUT.jpg\n");
        return 2;
    }
    // The plane's centre in Web Mercator metres: the fixed centre sits at
    // (offset x, offset z) scene units from it.
    const double metresPerUnit = city::kMapScale;
    const double centreX = world::MercatorX(city::kFixLon) - city::kOffsetX * metresPerUnit;
    const double centreY = world::MercatorY(city::kFixLat) - city::kOffsetZ * metresPerUnit;
    // Zoom 13 at scale 2: 156543.03 / 2^13 / 2 metres a pixel; the picture
    // spans the plane (10 units times its scale).
    const double metresPerPixel = 2 * geo::kHalfCircumference / 256.0 / std::pow(2.0, 13) / 2.0;
    const double span = 10.0 * city::kPlaneScale * metresPerUnit;
    const int size = static_cast<int>(std::lround(span / metresPerPixel / 2.0));

    map::StaticMapQuery q;
    q.BaseUrl = "https://overview";
    q.Key = "overview";
    q.CenterLat = static_cast<float>(world::LatFromMercator(centreY));
    q.CenterLon = static_cast<float>(world::LonFromMercator(centreX));
    q.Zoom = 13;
    q.Format = "jpg90";
    q.Size = size;
    const std::string url = map::BuildStaticMapUrl(q);
    const std::string query = url.substr(url.find('?') + 1);
    auto request = world::ParseStaticMapQuery(query);
    if (request.IsError()) {
        std::fprintf(stderr, "skv_city_map: %s\n", request.GetError().Message.c_str());
        return 1;
    }
    auto picture = world::RenderStaticMap(request.Value(), world::Town(1));
    if (picture.IsError()) {
        std::fprintf(stderr, "skv_city_map: %s\n", picture.GetError().Message.c_str());
        return 1;
    }
    const std::filesystem::path out = argv[1];
    std::filesystem::create_directories(out.parent_path());
    std::ofstream(out, std::ios::binary) << picture.Value();
    std::printf("%s: %d px a side at zoom 13, centre %.5f, %.5f\n", out.c_str(), 2 * size,
                q.CenterLat, q.CenterLon);
    return 0;
}
