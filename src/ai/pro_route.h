// The seam where the hosted service's classification plugs in.
//
// Until the hosted service is configured in this build, every request answers the code
// PRO_NOT_CONFIGURED, which the web UI translates for the user.
#pragma once

#include <optional>
#include <string>

#include "core/result.h"

namespace ai::pro {

struct HostedAnswer {
    // The whole body of the hosted reply; it holds the items array.
    std::string body;
    // The model the reply names, if any.
    std::optional<std::string> model;
};

pm::Result<HostedAnswer> classify(const std::string& capture,
                                  const std::optional<std::string>& locale,
                                  const std::optional<std::string>& time_zone, bool atomize);

}  // namespace ai::pro
