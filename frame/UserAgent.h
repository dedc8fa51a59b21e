// The user agent of every request the system makes: its transfers and its
// content downloads, which hand it to the platform's HTTP services.
#pragma once

namespace velmo {

inline constexpr const char* kUserAgent = "Norvane Browser 1.0";

}  // namespace velmo
