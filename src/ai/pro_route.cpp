/*
 * Forwards a capture to ::pro::classify and repacks the reply's body and model, unparsed, as a
 * HostedAnswer.
 */
#include "ai/pro_route.h"

#include "pro/classify.h"

namespace ai::pro {

pm::Result<HostedAnswer> classify(const std::string& capture,
                                  const std::optional<std::string>& locale,
                                  const std::optional<std::string>& time_zone, bool atomize) {
    // The leading :: matters: inside ai::pro, plain `pro` would name this namespace.
    auto reply = TRY(::pro::classify(capture, locale, time_zone, atomize));
    return HostedAnswer{std::move(reply.body), std::move(reply.model)};
}

}  // namespace ai::pro
