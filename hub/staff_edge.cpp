// Routes under /staff, /family and /join. Every page answer carries a strict
// Content-Security-Policy: scripts and styles come from the hub's own files only.
#include "staff_edge.hpp"

#include <httplib.h>

#include <cctype>
#include <cstddef>
#include <memory>
#include <string_view>

#include "staff_pages.hpp"

// Declares the bytes and size of one embedded file, so STAFF_HTML gives STAFF_HTML_DATA and
// STAFF_HTML_SIZE. They are defined elsewhere at global scope, so this must stay outside the
// namespace.
#define TELLAVO_STAFF_ASSET(symbol)                 \
  extern const unsigned char symbol##_DATA[];       \
  extern const std::size_t symbol##_SIZE;
TELLAVO_STAFF_ASSET(STAFF_HTML)
TELLAVO_STAFF_ASSET(FAMILY_HTML)
TELLAVO_STAFF_ASSET(STAFF_JS)
TELLAVO_STAFF_ASSET(FAMILY_JS)
TELLAVO_STAFF_ASSET(JOIN_HTML)
TELLAVO_STAFF_ASSET(JOIN_JS)
TELLAVO_STAFF_ASSET(STAFF_CSS)
TELLAVO_STAFF_ASSET(PROGRESS_JS)
TELLAVO_STAFF_ASSET(PROGRESS_CSS)
#undef TELLAVO_STAFF_ASSET

namespace tellavo::hub {
namespace {

struct Asset {
  std::string_view name;
  std::string_view type;
  const unsigned char* data;
  // A pointer, so the table needs only the address; the size itself is read when text() is called.
  const std::size_t* size;
  std::string_view text() const { return {reinterpret_cast<const char*>(data), *size}; }
};

// A new file needs an entry here as well as its declaration above.
const Asset ASSETS[] = {
    {"staff.html", "text/html; charset=utf-8", STAFF_HTML_DATA, &STAFF_HTML_SIZE},
    {"family.html", "text/html; charset=utf-8", FAMILY_HTML_DATA, &FAMILY_HTML_SIZE},
    {"staff.js", "text/javascript; charset=utf-8", STAFF_JS_DATA, &STAFF_JS_SIZE},
    {"family.js", "text/javascript; charset=utf-8", FAMILY_JS_DATA, &FAMILY_JS_SIZE},
    {"join.html", "text/html; charset=utf-8", JOIN_HTML_DATA, &JOIN_HTML_SIZE},
    {"join.js", "text/javascript; charset=utf-8", JOIN_JS_DATA, &JOIN_JS_SIZE},
    {"staff.css", "text/css; charset=utf-8", STAFF_CSS_DATA, &STAFF_CSS_SIZE},
    {"progress.js", "text/javascript; charset=utf-8", PROGRESS_JS_DATA, &PROGRESS_JS_SIZE},
    {"progress.css", "text/css; charset=utf-8", PROGRESS_CSS_DATA, &PROGRESS_CSS_SIZE},
};

// Names must match exactly, and null means there is no such entry. Requests are looked up in this
// table alone, so a name never becomes a path on disk.
const Asset* asset_named(std::string_view name) {
  for (const Asset& asset : ASSETS) {
    if (asset.name == name) return &asset;
  }
  return nullptr;
}

// What isn't listed is refused by 'none', fonts for example, and inline scripts and styles don't
// run. A page that needs another kind of source needs a change here.
constexpr const char* CONTENT_SECURITY_POLICY =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src 'self';"
    " form-action 'self'; frame-ancestors 'none'; base-uri 'none'";

void page_headers(httplib::Response& response) {
  response.set_header("Content-Security-Policy", CONTENT_SECURITY_POLICY);
  response.set_header("X-Content-Type-Options", "nosniff");
  response.set_header("X-Frame-Options", "DENY");
  // A family link's token is in its address: no other site is told it.
  response.set_header("Referrer-Policy", "no-referrer");
  // Keeps the browser from storing pages and answers, which may concern a player.
  response.set_header("Cache-Control", "no-store");
}

void send_asset(httplib::Response& response, const Asset& asset) {
  page_headers(response);
  response.set_content(std::string(asset.text()), std::string(asset.type));
}

// Finds one cookie in the header: for "sid" in "a=1; sid=xyz", the first pair "a=1" doesn't match,
// the next starts at 4, loses its blank and gives "xyz". The first match wins; a missing cookie
// and an empty one both give an empty text.
std::string cookie_value(const httplib::Request& request, std::string_view name) {
  const std::string header = request.get_header_value("Cookie");
  std::size_t at = 0;
  while (at < header.size()) {
    // The last pair has no semicolon; find then returns the largest possible value, and min brings
    // it back to the header's end.
    const std::size_t end = std::min(header.find(';', at), header.size());
    std::string_view pair(header.data() + at, end - at);
    while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
    // The equals sign must follow the name directly, or "sid2=x" would pass for "sid". The size
    // check comes first so that the index stays in range.
    if (pair.size() > name.size() && pair.substr(0, name.size()) == name && pair[name.size()] == '=') {
      return std::string(pair.substr(name.size() + 1));
    }
    at = end + 1;
  }
  return "";
}

// The address the staff reached the hub by, for the links they hand on; a
// Host header with anything but a host name and port is not repeated.
std::string origin_of(const httplib::Request& request, bool tls) {
  const std::string host = request.get_header_value("Host");
  if (host.empty() || host.size() > 255) return "";
  // Colon and brackets let a port and an IPv6 address through. The character is unsigned because
  // isalnum is undefined for negative values.
  for (unsigned char c : host) {
    if (!(std::isalnum(c) || c == '.' || c == '-' || c == ':' || c == '[' || c == ']')) return "";
  }
  return std::string(tls ? "https://" : "http://") + host;
}

void send_reply(httplib::Response& response, const StaffReply& reply, bool tls) {
  page_headers(response);
  response.status = reply.status;
  // Three cases: no value leaves the browser's cookie alone, a text sets it, and an empty text
  // deletes it through Max-Age=0. Deleting works only with the same Path as setting, so both share
  // this line. Secure is left out without TLS, as browsers don't send such a cookie over plain
  // HTTP.
  if (reply.session_cookie) {
    std::string cookie = std::string(STAFF_COOKIE) + "=" + *reply.session_cookie +
                         "; Path=/staff; HttpOnly; SameSite=Strict" + (tls ? "; Secure" : "");
    cookie += reply.session_cookie->empty() ? "; Max-Age=0" : "";
    response.set_header("Set-Cookie", cookie);
  }
  // Makes the browser save the body under this name instead of showing it.
  if (!reply.download_name.empty()) {
    response.set_header("Content-Disposition", "attachment; filename=\"" + reply.download_name + "\"");
  }
  response.set_content(reply.body, reply.content_type);
}

}  // namespace

// httplib tries the patterns in the order they are added and takes the first that fits, so the
// narrower /staff routes must come before the catch-all. The handlers share ownership of the
// StaffPages object, which therefore lives on after this function returns.
void mount_staff_pages(httplib::Server& server, Hub& hub, bool tls, const std::string& join_pin) {
  auto pages = std::make_shared<StaffPages>(hub, join_pin);
  auto api = [pages, tls](const httplib::Request& request, httplib::Response& response) {
    // The values follow the order of StaffRequest's fields. matches[1] is the path after
    // /staff/api/, and the empty braces are the query, filled just below.
    StaffRequest call{request.method, request.matches[1], {}, request.body, cookie_value(request, STAFF_COOKIE),
                      request.get_header_value("X-CSRF-Token"), origin_of(request, tls)};
    for (const auto& [key, value] : request.params) call.query.emplace(key, value);
    send_reply(response, pages->handle(call), tls);
  };
  server.Get(R"(/staff/api/(.*))", api);
  server.Post(R"(/staff/api/(.*))", api);
  // The pattern takes lower-case letters and dots only. An asset named with a digit, dash or
  // capital would miss it and get staff.html from the catch-all.
  server.Get(R"(/staff/assets/([a-z.]+))", [](const httplib::Request& request, httplib::Response& response) {
    const Asset* asset = asset_named(request.matches[1].str());
    // The HTML pages have routes of their own and are not handed out as assets.
    if (!asset || asset->name.ends_with(".html")) {
      response.status = 404;
      return;
    }
    send_asset(response, *asset);
  });
  // The pattern below needs the slash, so the bare address is sent on to it; relative addresses in
  // the page then resolve under /staff/.
  server.Get("/staff", [](const httplib::Request&, httplib::Response& response) { response.set_redirect("/staff/"); });
  // Any other path under /staff/ gets the page itself, not a 404. The fixed name is used without a
  // null check, here and below, so it must stay in ASSETS.
  server.Get(R"(/staff/.*)", [](const httplib::Request&, httplib::Response& response) {
    send_asset(response, *asset_named("staff.html"));
  });
  // The link a join code's QR code holds, for a tablet's camera to open.
  server.Get(R"(/join/[A-Za-z0-9-]+)", [](const httplib::Request&, httplib::Response& response) {
    send_asset(response, *asset_named("join.html"));
  });
  // No cookie is read here: the token in the path is all that family_view is given.
  server.Get(R"(/family/api/([A-Za-z0-9_-]+))", [pages, tls](const httplib::Request& request, httplib::Response& response) {
    send_reply(response, pages->family_view(request.matches[1].str()), tls);
  });
  // The same page goes out whatever the token; it is looked up only when the route above is
  // called. The pattern allows no slash, so the two don't overlap.
  server.Get(R"(/family/[A-Za-z0-9_-]+)", [](const httplib::Request&, httplib::Response& response) {
    send_asset(response, *asset_named("family.html"));
  });
}

}  // namespace tellavo::hub
