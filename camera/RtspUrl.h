#pragma once
// The URL an RTSP camera is asked at. The login and password go into it
// percent-encoded (any character of theirs stays part of them); the form
// for people leaves them out, so no message or log line can carry them.

#include <string>

#include "CameraAddress.h"

namespace cx {

// "rtsp://LOGIN:PASSWORD@HOST:PORT/PATH"; without "LOGIN:PASSWORD@" when
// the login is empty. A path without a leading "/" gets one; spaces and
// control characters in it are encoded, its query stays as it is.
std::string rtspUrl(const HostPort& target, const std::string& login, const std::string& password,
                    const std::string& path);

// "rtsp://HOST:PORT/PATH": what messages name.
std::string rtspUrlForPeople(const HostPort& target, const std::string& path);

// Every byte but A-Z a-z 0-9 - . _ ~ as %XX.
std::string percentEncoded(const std::string& text);

}  // namespace cx
