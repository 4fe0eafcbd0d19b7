#include <gtest/gtest.h>

#include "FfmpegLog.h"
#include "RtspUrl.h"

using namespace cx;

TEST(RtspUrl, CredentialsAreEncodedSoEveryCharacterStaysTheirs)
{
    struct Case {
        HostPort target;
        std::string login, password, path, url;
    } cases[] = {
        {{"10.0.0.5", 554}, "admin", "secret", "/Streaming/Channels/101",
         "rtsp://admin:secret@10.0.0.5:554/Streaming/Channels/101"},
        {{"cam", 8554}, "", "ignored", "main", "rtsp://cam:8554/main"},
        {{"cam", 554}, "us@r:x", "p@ss:w/rd?#%", "/a", "rtsp://us%40r%3Ax:p%40ss%3Aw%2Frd%3F%23%25@cam:554/a"},
        {{"cam", 554}, "ü", " ", "/live ch1?sub=1&x=2", "rtsp://%C3%BC:%20@cam:554/live%20ch1?sub=1&x=2"},
        {{"fe80::1", 554}, "a", "b", "/s", "rtsp://a:b@[fe80::1]:554/s"},
    };
    for (const Case& c : cases) EXPECT_EQ(rtspUrl(c.target, c.login, c.password, c.path), c.url) << c.url;
    EXPECT_EQ(rtspUrlForPeople({"cam", 554}, "/main"), "rtsp://cam:554/main");
}

TEST(RtspUrl, LogLinesLoseTheLoginOfEveryUrl)
{
    const std::pair<std::string, std::string> cases[] = {
        {"Opening rtsp://admin:p%40ss@cam:554/main for reading",
         "Opening rtsp://cam:554/main for reading"},
        {"rtsp://a:b@h/x and http://c:d@e:80/y", "rtsp://h/x and http://e:80/y"},
        {"no url here", "no url here"},
        {"rtsp://host:554/path@odd", "rtsp://host:554/path@odd"},
        {"ends in rtsp://u:p@host", "ends in rtsp://host"},
        {"rtsp://", "rtsp://"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(withoutCredentials(in), out) << in;
}
