// The location service on gpsd (libgps): a reader thread keeps the last fix.
#include "engine/sensors/sensors.h"

#include "engine/base/log.h"

#include <gps.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <string>
#include <thread>

namespace skv::sensors {

// Runs a gpsd client on its own thread and lets other threads read its latest fix. Start launches
// Run, which opens the connection, waits for data and copies usable fixes into Last; Status,
// LastData and FailureReason copy the shared state out. Lock guards Status, Reason and Last,
// StopFlag ends the loop, and Host and Port are set before a reader exists. Stop joins the reader,
// so no two run at once.
struct GpsdLocation::Impl {
    std::string Host;
    int Port = 2947;
    mutable std::mutex Lock;
    LocationServiceStatus Status = LocationServiceStatus::Stopped;
    std::string Reason; // why it failed
    LocationInfo Last;
    std::atomic<bool> StopFlag{false};
    std::thread Reader;

    void Set(LocationServiceStatus s) {
        std::lock_guard lock(Lock);
        Status = s;
    }

    void Fail(std::string reason) {
        SKV_LOG_WARN("gpsd: {}", reason);
        std::lock_guard lock(Lock);
        Status = LocationServiceStatus::Failed;
        Reason = std::move(reason);
    }

    void Run() {
        gps_data_t data{};
        const std::string port = std::to_string(Port);
        if (gps_open(Host.c_str(), port.c_str(), &data) != 0) {
            Fail("gpsd does not answer at " + Host + ":" + port +
                 " (is it installed and running?)");
            return;
        }
        gps_stream(&data, WATCH_ENABLE | WATCH_JSON, nullptr);
        while (!StopFlag.load()) {
            // Waits at most 0.2 s (200000 microseconds), so a Stop is noticed even when gpsd sends
            // nothing.
            if (!gps_waiting(&data, 200000)) continue;
            if (gps_read(&data, nullptr, 0) == -1) {
                Fail("the connection to gpsd at " + Host + ":" + port + " ended");
                break;
            }
            if (data.fix.mode < MODE_2D || !std::isfinite(data.fix.latitude) ||
                !std::isfinite(data.fix.longitude))
                continue;
            std::lock_guard lock(Lock);
            Last.Latitude = data.fix.latitude;
            Last.Longitude = data.fix.longitude;
            // A 2D fix leaves the altitude of the last 3D one in place.
            if (data.fix.mode >= MODE_3D && std::isfinite(data.fix.altMSL))
                Last.Altitude = data.fix.altMSL;
            // Without eph the two axis errors are combined: epx 3 and epy 4 give 5 m. 0 means no
            // estimate.
            Last.HorizontalAccuracy =
                std::isfinite(data.fix.eph) ? static_cast<float>(data.fix.eph)
                : std::isfinite(data.fix.epx) && std::isfinite(data.fix.epy)
                    ? static_cast<float>(std::hypot(data.fix.epx, data.fix.epy))
                    : 0.0f;
            Last.Timestamp =
                static_cast<double>(data.fix.time.tv_sec) + data.fix.time.tv_nsec * 1e-9;
            Status = LocationServiceStatus::Running;
        }
        gps_stream(&data, WATCH_DISABLE, nullptr);
        gps_close(&data);
    }
};

GpsdLocation::GpsdLocation(std::string host, int port) : impl_(std::make_unique<Impl>()) {
    impl_->Host = std::move(host);
    impl_->Port = port;
}

// The reader holds a raw pointer to Impl, so it has to end before impl_ is freed.
GpsdLocation::~GpsdLocation() { Stop(); }

void GpsdLocation::Start(float, float) {
    const auto s = Status();
    if (s == LocationServiceStatus::Running || s == LocationServiceStatus::Initializing) return;
    // A failed run leaves a finished but still joinable thread; assigning over it would terminate
    // the program.
    Stop();
    impl_->StopFlag = false;
    // Set before the thread starts, or it could overwrite a Failed or Running the reader has
    // already stored.
    impl_->Set(LocationServiceStatus::Initializing);
    impl_->Reader = std::thread([impl = impl_.get()] { impl->Run(); });
}

void GpsdLocation::Stop() {
    impl_->StopFlag = true;
    // Joined before Lock is taken, since the reader may need Lock to finish.
    if (impl_->Reader.joinable()) impl_->Reader.join();
    std::lock_guard lock(impl_->Lock);
    if (impl_->Status != LocationServiceStatus::Failed)
        impl_->Status = LocationServiceStatus::Stopped;
}

LocationServiceStatus GpsdLocation::Status() const {
    std::lock_guard lock(impl_->Lock);
    return impl_->Status;
}

LocationInfo GpsdLocation::LastData() const {
    std::lock_guard lock(impl_->Lock);
    return impl_->Last;
}

std::string GpsdLocation::FailureReason() const {
    std::lock_guard lock(impl_->Lock);
    return impl_->Status == LocationServiceStatus::Failed ? impl_->Reason : std::string();
}

} // namespace skv::sensors
