// The staff's and the families' pages on the hub's HTTP server: their files,
// their headers, and each request handed to StaffPages as plain values.
#pragma once

#include <string>

namespace httplib {
class Server;
}

namespace tellavo::hub {

class Hub;

// `tls`: the server speaks HTTPS, so the session cookie is marked Secure.
void mount_staff_pages(httplib::Server& server, Hub& hub, bool tls, const std::string& join_pin);

}  // namespace tellavo::hub
