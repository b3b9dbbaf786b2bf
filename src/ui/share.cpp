// Connection: sharing. A screenshot of the next fully drawn frame goes to the
// cache folder as "shared img.png" and then to the share sheet; the link
// share hands the configured public link to it.
#include "core/connection.h"
#include "core/game_context.h"
#include "engine/app/screen_capture.h"
#include "engine/app/services.h"
#include "engine/base/log.h"
#include "engine/render/picture.h"
#include "engine/scene/scene.h"
#include "engine/storage/atomic_file.h"
#include "ui/leaderboard.h"

namespace skv {

void Connection::TestShare() {
    if (!Game || !GetScene().HasServices() || !GetScene().GetServices().Capture) {
        SKV_LOG_WARN("TestShare: no screen to capture");
        return;
    }
    GameContext* game = Game;
    std::weak_ptr<const void> alive = Leaderboard.Life.Watch();
    Connection* self = this;
    GetScene().GetServices().Capture->Request([game, alive, self](ErrorOr<ScreenImage> shot) {
        if (shot.IsError()) {
            SKV_LOG_WARN("TestShare: no screenshot: {}", shot.GetError().Message);
            return;
        }
        const ScreenImage& image = shot.Value();
        auto png = EncodePng(image.Size.x, image.Size.y, 3, image.Rgb);
        if (png.IsError()) {
            SKV_LOG_WARN("TestShare: {}", png.GetError().Message);
            return;
        }
        // The one file, written whole over the last one.
        const auto file = game->Settings.CacheDir / kSharedImageName;
        if (auto written = storage::WriteFileAtomically(file, png.Value()); written.IsError()) {
            SKV_LOG_WARN("TestShare: {} not written: {}", file.string(),
                         written.GetError().Message);
            return;
        }
        SKV_LOG_INFO("TestShare: {}x{} screenshot in {}", image.Size.x, image.Size.y,
                     file.string());
        if (game->System && game->System->ShareFile(file) && !alive.expired())
            ++self->Leaderboard.ScreenshotsShared;
    });
}

void Connection::TestShare1() {
    // Taps on the map's ghosts stay off until the map screen gives them back
    // (a panel closing).
    DisbaleClickingMomoAndGoodMomo();
    if (!Game || !Game->System) return;
    if (Game->Settings.ShareLink.empty()) {
        SKV_LOG_WARN("TestShare1: no share link configured");
        return;
    }
    Game->System->ShareText(Game->Settings.ShareLink);
}

} // namespace skv
