// Device sensors as the game sees them: the location service (states, last
// reading), the compass, the accelerometer and the gyroscope. Backends: gpsd
// (libgps), a replayed NMEA/GPX track, and scripted values for the simulated
// walk, the desktop's mouse and arrow keys, scripts and tests.
#pragma once

#include "engine/base/error.h"

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace skv::sensors {

enum class LocationServiceStatus { Stopped, Initializing, Running, Failed };

struct LocationInfo {
    double Latitude = 0.0;
    double Longitude = 0.0;
    double Altitude = 0.0;
    float HorizontalAccuracy = 0.0f; // metres
    double Timestamp = 0.0;          // seconds (source's own scale)
};

class LocationService {
public:
    virtual ~LocationService() = default;
    // Starts (or restarts) the service; it reports Initializing until it has
    // something to say.
    virtual void Start(float desiredAccuracy, float updateDistance) = 0;
    virtual void Stop() = 0;
    virtual LocationServiceStatus Status() const = 0;
    // The last reading; zeros before the first one.
    virtual LocationInfo LastData() const = 0;
    // Why the service failed, for the player ("gpsd does not answer at ...");
    // empty when it has not failed or has nothing to add.
    virtual std::string FailureReason() const { return {}; }
};

class Compass {
public:
    virtual ~Compass() = default;
    virtual void Enable(bool on) = 0;
    virtual float TrueHeading() const = 0; // degrees
};

class Accelerometer {
public:
    virtual ~Accelerometer() = default;
    virtual glm::vec3 Acceleration() const = 0; // units of g
};

class Gyroscope {
public:
    virtual ~Gyroscope() = default;
    virtual bool Available() const = 0;
    // Switches the gyroscope on or off; false when it cannot be switched on.
    virtual bool Enable(bool on) = 0;
    virtual bool Enabled() const = 0;
    // The device's attitude in the phone's convention: the camera that
    // follows the device turns by Attitude() x (0, 0, 1, 0) (x, y, z, w), the
    // fixed correction of the AR camera. Held level and facing the way the
    // engine's cameras look (-Z), that product is the identity.
    virtual glm::quat Attitude() const = 0;
};

// What a running engine offers; any pointer may be null.
struct SensorSet {
    LocationService* Location = nullptr;
    Compass* Heading = nullptr;
    Accelerometer* Accel = nullptr;
    Gyroscope* Gyro = nullptr;
};

// Values set by their owner: the simulated walk, tests and scripts.
class ScriptedLocation final : public LocationService {
public:
    // What Start leads to (Running by default; Failed or Initializing to test
    // the start-up rules).
    LocationServiceStatus StartsAs = LocationServiceStatus::Running;
    LocationInfo Reading;
    int Starts = 0;

    void Start(float, float) override;
    void Stop() override { status_ = LocationServiceStatus::Stopped; }
    LocationServiceStatus Status() const override { return status_; }
    LocationInfo LastData() const override { return Reading; }
    void SetStatus(LocationServiceStatus s) { status_ = s; }

private:
    LocationServiceStatus status_ = LocationServiceStatus::Stopped;
};

class ScriptedCompass final : public Compass {
public:
    float Heading = 0.0f;
    bool On = false;
    void Enable(bool on) override { On = on; }
    float TrueHeading() const override { return Heading; }
};

class ScriptedAccelerometer final : public Accelerometer {
public:
    glm::vec3 Value{0.0f, 0.0f, -1.0f}; // lying flat, screen up
    glm::vec3 Acceleration() const override { return Value; }
};

// A gyroscope whose angles are set: by a script (`gyro PITCH YAW ROLL`), by
// tests, and on a desktop by the window's mouse drag and arrow keys. The
// camera that follows it is turned by EulerDegrees(pitch, yaw, roll): pitch
// up looks up, yaw turns left about the world's up axis.
class ScriptedGyroscope final : public Gyroscope {
public:
    bool Present = true;

    bool Available() const override { return Present; }
    bool Enable(bool on) override;
    bool Enabled() const override { return on_; }
    glm::quat Attitude() const override;

    void SetDegrees(float pitch, float yaw, float roll);
    // The desktop stand-in: turns by the given degrees, pitch kept within
    // +-89 so the view never flips over.
    void Turn(float pitchDelta, float yawDelta);
    glm::vec3 Degrees() const { return {pitch_, yaw_, roll_}; } // pitch, yaw, roll

private:
    bool on_ = false;
    float pitch_ = 0.0f;
    float yaw_ = 0.0f;
    float roll_ = 0.0f;
};

// One point of a recorded track; Time in seconds from the track's start.
struct TrackPoint {
    double Latitude = 0.0;
    double Longitude = 0.0;
    double Altitude = 0.0;
    float Accuracy = 5.0f;
    double Time = 0.0;
};

// NMEA sentences ($GPGGA/$GNGGA and $GPRMC/$GNRMC with valid checksums) or a
// GPX document (trkpt/wpt with lat, lon, ele, time). Bad sentences are
// skipped; no point at all is an error. Points without time are 1 s apart.
ErrorOr<std::vector<TrackPoint>> ParseTrack(std::string_view text);

// Plays a track against a monotonic time source from the moment it starts,
// interpolating between points and holding the last one.
class ReplayLocation final : public LocationService {
public:
    ReplayLocation(std::vector<TrackPoint> track, std::function<double()> now);
    static ErrorOr<std::unique_ptr<ReplayLocation>> FromFile(const std::filesystem::path& file,
                                                             std::function<double()> now);
    void Start(float, float) override;
    void Stop() override { running_ = false; }
    LocationServiceStatus Status() const override;
    LocationInfo LastData() const override;

private:
    std::vector<TrackPoint> track_;
    std::function<double()> now_;
    double startedAt_ = 0.0;
    bool running_ = false;
};

// gpsd through libgps on its own reader thread.
class GpsdLocation final : public LocationService {
public:
    GpsdLocation(std::string host, int port);
    ~GpsdLocation() override;
    void Start(float, float) override;
    void Stop() override;
    LocationServiceStatus Status() const override;
    LocationInfo LastData() const override;
    std::string FailureReason() const override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace skv::sensors
