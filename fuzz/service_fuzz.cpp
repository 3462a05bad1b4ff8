// The service's handling of one request: the head checks, the routing and
// every command's form decoding, signature and session checks, over a real
// database. Input: the request line's target, header fields one per line,
// an empty line, then the body; the first byte picks the method.
// Never crashes; every answer is 200 with a JSON object holding a number
// "errcode", or 404 without a body; a head that is refused goes no further.

#include <cjson/cJSON.h>

#include <cstdint>
#include <memory>
#include <string>

#include "fuzzutil.h"
#include "httpserver.h"
#include "service.h"

using namespace vardane;
using namespace vardane::service;

namespace {

CService& TheService() {
    static const std::unique_ptr<CService> service = [] {
        ServiceOptions o;
        o.dbPath = fuzz::ScratchFile("service.db");
        o.settings = [](const std::string& key) {
            if (key == "SignKey") return std::string("fuzz-sign-key");
            if (key == "TableSeed") return std::string("1");
            return std::string();
        };
        o.log = [](const std::string&) {};
        o.clockMs = [] { return int64_t{1'000'000}; };
        o.clockSeconds = [] { return int64_t{1'700'000'000}; };
        std::string error;
        auto s = CService::Create(std::move(o), error);
        FUZZ_CHECK(s != nullptr);
        return s;
    }();
    return *service;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const char* const kMethods[] = {"GET", "POST", "HEAD", "PUT"};
    HttpRequest req;
    req.method = kMethods[data[0] % 4];
    req.peer = "127.0.0.1";
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    size_t at = text.find('\n');
    req.target = text.substr(0, at);
    std::vector<std::pair<std::string, std::string>> fields;
    while (at != std::string::npos) {
        const size_t next = text.find('\n', at + 1);
        const std::string line = text.substr(at + 1, next == std::string::npos ? next : next - at - 1);
        at = next;
        if (line.empty()) break;
        const size_t colon = line.find(':');
        fields.emplace_back(line.substr(0, colon),
                            colon == std::string::npos ? "" : line.substr(colon + 1));
    }
    if (at != std::string::npos) req.body = text.substr(at + 1);
    HttpLimits limits;
    limits.bodyLimit = 4096;
    const int refused = CheckRequestHead(req.method, req.target, "HTTP/1.1", fields, limits);
    FUZZ_CHECK(refused == 0 || refused == 400 || refused == 411 || refused == 413 || refused == 431);
    if (refused != 0 || req.body.size() > limits.bodyLimit) return 0;
    const size_t q = req.target.find('?');
    req.path = req.target.substr(0, q);
    if (q != std::string::npos) req.query = req.target.substr(q + 1);

    HttpResponse res;
    TheService().Handle(req, res);
    FUZZ_CHECK(res.status == 200 || res.status == 404);
    if (res.status == 404) {
        FUZZ_CHECK(res.body.empty());
    } else if (res.contentType.rfind("application/json", 0) == 0) {
        cJSON* root = cJSON_ParseWithLength(res.body.data(), res.body.size());
        FUZZ_CHECK(cJSON_IsNumber(cJSON_GetObjectItem(root, "errcode")));
        cJSON_Delete(root);
    } else {
        FUZZ_CHECK(req.path.rfind("/road/", 0) == 0);
    }
    return 0;
}
