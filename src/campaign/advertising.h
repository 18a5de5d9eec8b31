#pragma once
// The battle's requests to the advertising component `ReklamScript`. The component belongs to the
// application, which campaign code does not link against, so the requests reach it by its kind
// name and its bound operations. Each returns at once; without the component it does nothing.
// Callers never wait for an advertisement or learn whether one showed.

#include <string_view>

namespace cb::advertising {

inline constexpr std::string_view kComponentKind = "ReklamScript";

// Calls the operation (one without arguments) on the current game's advertising component, if
// the game has one.
void request(std::string_view operation);

inline void BannerGoster() { request("BannerGoster"); }
inline void BannerGizle() { request("BannerGizle"); }
inline void InsterstitialGoster() { request("InsterstitialGoster"); }
inline void ShowVideoAd() { request("ShowVideoAd"); }

} // namespace cb::advertising
