#pragma once
// The device location. Typed service: platform().service<LocationService>() creates
// location managers; a platform without a location source provides none.

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "base/Expected.h"

namespace odl {

// Desired accuracies in metres.
inline constexpr double kCLLocationAccuracyBest = -1;
inline constexpr double kCLLocationAccuracyNearestTenMeters = 10;

struct Location {
  double latitude = 0;                                         // degrees, negative south
  double longitude = 0;                                        // degrees, negative west
  double altitude = std::numeric_limits<double>::quiet_NaN();  // metres; NaN when unknown
  double timestampMillis = 0;  // when the fix was taken, milliseconds since 1970 UTC
};

class LocationManager;

class LocationManagerDelegate {
 public:
  virtual ~LocationManagerDelegate() = default;
  // New fixes, oldest first (never empty). Main thread.
  virtual void locationManagerDidUpdateLocations(LocationManager& manager,
                                                 const std::vector<Location>& locations) = 0;
  // No fix can be had. Main thread.
  virtual void locationManagerDidFailWithError(LocationManager& manager, const Error& error) = 0;
};

class LocationManager {
 public:
  virtual ~LocationManager() = default;
  virtual void setDesiredAccuracy(double metres) = 0;
  virtual void setDelegate(std::weak_ptr<LocationManagerDelegate> delegate) = 0;
  virtual void requestWhenInUseAuthorization() = 0;
  virtual void startUpdatingLocation() = 0;
  virtual void stopUpdatingLocation() = 0;
};

class LocationService {
 public:
  virtual ~LocationService() = default;
  virtual std::shared_ptr<LocationManager> createLocationManager() = 0;
};

}  // namespace odl
