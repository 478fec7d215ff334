#pragma once

// Ticket codes read from camera frames: a JPEG decoded, its QR codes found, the first that is a
// ticket code. Safe on any thread (no shared state).

#include <QByteArray>
#include <QImage>
#include <optional>
#include <string>
#include <vector>

namespace qv {

// The texts of the QR codes in the image, in the order found.
std::vector<std::string> qrTexts(const QImage& image);

std::optional<std::string> ticketCode(const QImage& image);
std::optional<std::string> readTicketCode(const QByteArray& jpeg);

}  // namespace qv
