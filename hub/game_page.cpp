// The browser build's folder as a static host should serve it: a compressed
// copy when the request takes one, a year's caching for the files whose names
// carry their content's hash, and a fresh look at the page and its worker.
#include "game_page.hpp"

#include <httplib.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>

namespace tellavo::hub {
namespace {

namespace fs = std::filesystem;

// Answers requests for the browser build's files from a folder on disk. find_game_file turns a
// request path into a decision (a file, a redirect or nothing): it checks the path's text,
// resolves it to a real file under the root, then picks a compressed copy and the caching.
// mount_game_page carries that decision out over HTTP, reading the bytes and adding headers and
// the ETag. No state is kept between requests, so a file changed on disk is seen by the next one.
constexpr std::array<std::pair<std::string_view, std::string_view>, 19> CONTENT_TYPES{{
    {".html", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".json", "application/json"},
    {".webmanifest", "application/manifest+json"},
    {".wasm", "application/wasm"},
    {".data", "application/octet-stream"},
    {".woff", "font/woff"},
    {".woff2", "font/woff2"},
    {".otf", "font/otf"},
    {".ttf", "font/ttf"},
    {".txt", "text/plain; charset=utf-8"},
    {".md", "text/markdown; charset=utf-8"},
    {".png", "image/png"},
    {".svg", "image/svg+xml"},
    {".ico", "image/x-icon"},
    {".br", "application/octet-stream"},
    {".gz", "application/octet-stream"},
}};

// 31536000 seconds is 365 days. Since a changed file gets a new hashed name, a browser need not
// ask about the old one again.
constexpr const char* IMMUTABLE = "public, max-age=31536000, immutable";
// "no-cache" lets a browser keep its copy but makes it ask before each use; an unchanged ETag then
// costs a 304 and no body.
constexpr const char* REVALIDATE = "no-cache";

std::string content_type_of(const fs::path& file) {
  const std::string extension = file.extension().string();
  // The comparison is exact, so ".JS" falls through to the default. The array's size has to match
  // its entries: a spare, empty entry would match files without an extension and give them an
  // empty type.
  for (const auto& [ending, type] : CONTENT_TYPES) {
    if (extension == ending) return std::string(type);
  }
  return "application/octet-stream";
}

// web-dist names every file it hashes "name.0123456789.ext".
bool has_hashed_name(const std::string& name) {
  // Built once, as compiling a regex is slow. "app.0123456789.js" matches; "app.0123456789.js.br"
  // doesn't, because one extension must end the name.
  static const std::regex hashed(R"(\.[0-9a-f]{10}\.[A-Za-z0-9]+$)");
  return std::regex_search(name, hashed);
}

// Each segment a plain name: none empty (but a trailing one), none hidden, none a way up.
bool is_plain_path(std::string_view path) {
  if (path.empty() || path.front() != '/') return false;
  std::size_t at = 1;
  while (at < path.size()) {
    const std::size_t end = std::min(path.find('/', at), path.size());
    const std::string_view segment = path.substr(at, end - at);
    // An empty segment also matters for joining: "//etc/x" without its first slash is an absolute
    // path, which would replace the root instead of extending it. The leading-dot test covers both
    // ".." and hidden names.
    if (segment.empty() || segment.front() == '.') return false;
    for (unsigned char c : segment) {
      if (c < 0x20 || c == '\\' || c == 0x7f) return false;
    }
    // Steps past the slash. For "/a/" this reaches the end of the path, so the trailing slash
    // yields no empty segment.
    at = end + 1;
  }
  return true;
}

bool lies_inside(const fs::path& root, const fs::path& file) {
  // Compares whole path components, not characters: "/srv/web2/x" is not inside "/srv/web", though
  // the text begins the same. The root itself doesn't count as inside.
  const auto [root_end, file_at] = std::mismatch(root.begin(), root.end(), file.begin(), file.end());
  return root_end == root.end() && file_at != file.end();
}

// The real file `candidate` names, when it is a regular file inside `root` (which is canonical).
std::optional<fs::path> real_file_inside(const fs::path& root, const fs::path& candidate) {
  std::error_code error;
  // Resolves symbolic links and fails for a name that doesn't exist, so the test that follows sees
  // where the file really is.
  const fs::path real = fs::canonical(candidate, error);
  if (error || !lies_inside(root, real) || !fs::is_regular_file(real, error)) return std::nullopt;
  return real;
}

// The weight a client gives one coding, from 0 (refused or not mentioned) upwards. A coding's own
// entry wins over "*" wherever it stands: with "gzip;q=0.8, *;q=0.1", gzip gets 0.8 and br gets
// 0.1.
double weight_of(std::string_view accept_encoding, std::string_view coding) {
  std::optional<double> exact;
  std::optional<double> any;
  std::size_t at = 0;
  while (at <= accept_encoding.size()) {
    const std::size_t end = std::min(accept_encoding.find(',', at), accept_encoding.size());
    std::string part(accept_encoding.substr(at, end - at));
    at = end + 1;
    const std::size_t semicolon = part.find(';');
    std::string name = part.substr(0, semicolon);
    name.erase(0, name.find_first_not_of(' '));
    name.erase(name.find_last_not_of(' ') + 1);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name.empty()) continue;
    double weight = 1.0;
    if (semicolon != std::string::npos) {
      const std::size_t q = part.find("q=", semicolon);
      if (q != std::string::npos) {
        try {
          weight = std::stod(part.substr(q + 2));
        } catch (const std::exception&) {
          // A weight that can't be read counts as a refusal, so the plain file is sent rather than
          // a coding the client may not take.
          weight = 0.0;
        }
      }
    }
    if (name == coding) exact = weight;
    if (name == "*") any = weight;
  }
  return exact.value_or(any.value_or(0.0));
}

std::string etag_of(const fs::path& file, const std::string& coding) {
  std::error_code error;
  const auto size = fs::file_size(file, error);
  const auto changed = fs::last_write_time(file, error).time_since_epoch().count();
  char text[96];
  // The coding is part of the tag, because the compressed and plain forms of one file are
  // different bytes. At most 16 hex digits for each number, with "identity", quotes and dashes,
  // fit well within the buffer.
  std::snprintf(text, sizeof text, "\"%llx-%llx-%s\"", static_cast<unsigned long long>(changed),
                static_cast<unsigned long long>(size), coding.empty() ? "identity" : coding.c_str());
  return text;
}

std::optional<std::string> file_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

// The hub's other places keep their own answers, a 404 of theirs included.
bool belongs_elsewhere(const std::string& path) {
  for (std::string_view prefix : {"/api/", "/staff", "/family/", "/join/"}) {
    if (path.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

}  // namespace

// Both codings are weighed, and a tie goes to br because it comes first and the comparison is
// strict. "gzip, br" gives br; "gzip, br;q=0.5" gives gzip; an empty header gives "", as no weight
// exceeds 0.
std::string choose_coding(std::string_view accept_encoding, bool has_br, bool has_gzip) {
  std::string best;
  double best_weight = 0.0;
  for (const auto& [coding, available] : {std::pair<std::string, bool>{"br", has_br}, {"gzip", has_gzip}}) {
    if (!available) continue;
    const double weight = weight_of(accept_encoding, coding);
    if (weight > best_weight) {
      best = coding;
      best_weight = weight;
    }
  }
  return best;
}

GameFile find_game_file(const fs::path& root, std::string_view path, std::string_view accept_encoding) {
  GameFile answer;
  if (!is_plain_path(path)) return answer;
  std::error_code error;
  const fs::path real_root = fs::canonical(root, error);
  if (error) return answer;
  // For "/" the part after the slash is empty, so the candidate is the root folder and becomes its
  // index.html below.
  fs::path candidate = real_root / fs::path(std::string(path.substr(1)));
  if (fs::is_directory(candidate, error)) {
    // Without the final slash, the page's relative links would resolve against the parent folder.
    if (path.back() != '/') {
      answer.kind = GameFile::Kind::Redirect;
      answer.location = std::string(path) + "/";
      return answer;
    }
    candidate /= "index.html";
  } else if (path.back() == '/') {
    return answer;
  }
  const auto real = real_file_inside(real_root, candidate);
  if (!real) return answer;
  // The compressed copies pass the same test as the file itself, so a link planted as "x.js.br"
  // can't lead outside the root. They are looked for beside the resolved file, not beside a link
  // to it.
  const auto br = real_file_inside(real_root, fs::path(real->string() + ".br"));
  const auto gzip = real_file_inside(real_root, fs::path(real->string() + ".gz"));
  answer.kind = GameFile::Kind::File;
  answer.content_type = content_type_of(*real);
  answer.coding = choose_coding(accept_encoding, br.has_value(), gzip.has_value());
  answer.body = answer.coding == "br" ? *br : answer.coding == "gzip" ? *gzip : *real;
  answer.has_variants = br || gzip;
  // Judged by the plain file's name, so a compressed copy is cached as long as its original.
  answer.cache_control = has_hashed_name(real->filename().string()) ? IMMUTABLE : REVALIDATE;
  return answer;
}

std::optional<fs::path> default_game_folder(const fs::path& program) {
  const fs::path folder = program.parent_path();
  // Installed: /usr/bin/tellavo-hub and /usr/share/tellavo-hub/web; built:
  // build/native/hub/tellavo-hub beside build/web/web.
  for (const fs::path& candidate : {folder / "../share/tellavo-hub/web", folder / "../../web/web"}) {
    // A folder counts when it holds index.html; canonical then removes the ".." from the path
    // handed back.
    std::error_code error;
    if (fs::is_regular_file(candidate / "index.html", error)) return fs::canonical(candidate, error);
  }
  return std::nullopt;
}

void mount_game_page(httplib::Server& server, const fs::path& root) {
  server.Get(R"(/.*)", [root](const httplib::Request& request, httplib::Response& response) {
    if (belongs_elsewhere(request.path)) {
      // The body is left empty so that the edge's error handler can fill in its JSON answer; the
      // 404 further down has a text body, which that handler leaves alone.
      response.status = 404;
      return;
    }
    const GameFile file = find_game_file(root, request.path, request.get_header_value("Accept-Encoding"));
    response.set_header("X-Content-Type-Options", "nosniff");
    if (file.kind == GameFile::Kind::Redirect) {
      response.set_redirect(file.location, 301);
      return;
    }
    // Read before the caching headers are set, so a file that disappears after it was found gives
    // a plain 404 without them.
    const auto bytes = file.kind == GameFile::Kind::File ? file_bytes(file.body) : std::nullopt;
    if (!bytes) {
      response.status = 404;
      response.set_content("Not found\n", "text/plain; charset=utf-8");
      return;
    }
    // The page carries its own policy; this adds what only a header can say.
    response.set_header("Content-Security-Policy", "frame-ancestors 'none'");
    response.set_header("Referrer-Policy", "no-referrer");
    response.set_header("Cache-Control", file.cache_control);
    if (!file.coding.empty()) response.set_header("Content-Encoding", file.coding);
    if (file.has_variants) response.set_header("Vary", "Accept-Encoding");
    const std::string etag = etag_of(file.body, file.coding);
    response.set_header("ETag", etag);
    if (request.get_header_value("If-None-Match") == etag) {
      response.status = 304;
      return;
    }
    // Sent as a provider of a known length, which the server never compresses
    // again: a compressed copy is already chosen, and the rest gain nothing.
    auto body = std::make_shared<std::string>(std::move(*bytes));
    // The provider runs after this handler has returned, so the lambda shares ownership of the
    // bytes.
    response.set_content_provider(body->size(), file.content_type,
                                  [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                    return sink.write(body->data() + offset, length);
                                  });
  });
}

}  // namespace tellavo::hub
