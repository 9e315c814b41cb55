// The join link as a QR code, by Debian's libqrencode, drawn as one SVG path.
#include <qrencode.h>

#include <memory>
#include <stdexcept>

#include "staff_pages.hpp"

namespace tellavo::hub {

QrPicture qr_picture(const std::string& text) {
  const std::unique_ptr<QRcode, void (*)(QRcode*)> code(
      QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), QRcode_free);
  if (!code) throw std::runtime_error("libqrencode could not encode the join link");
  QrPicture picture{code->width, {}};
  for (int y = 0; y < code->width; ++y) {
    for (int x = 0; x < code->width; ++x) {
      // The lowest bit of each module is its colour: 1 is dark.
      if (code->data[y * code->width + x] & 1) {
        picture.path += "M" + std::to_string(x) + " " + std::to_string(y) + "h1v1h-1z";
      }
    }
  }
  return picture;
}

}  // namespace tellavo::hub
