/*
 * Builds small PDF files for tests to read back. Text is given as positioned runs, one list per
 * page, and writeSlidePDF paints them in order on a white page. The other two functions reopen a
 * finished file and write a changed copy, so a page has to be drawn before it can be rotated or
 * encrypted.
 */
#pragma once

// Slide PDFs drawn with QPdfWriter at 72 dpi (one unit is one point), and their rotated or
// password-protected copies made with libqpdf.

#include <filesystem>
#include <string>
#include <vector>

#include <QFont>

#include "PagedPDF.h"

// Has to come before the qpdf headers, which read it when included.
#define POINTERHOLDER_TRANSITION 4  // std::shared_ptr only
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

namespace qv::test {

struct PdfText {
  std::string text;
  double size;  // points
  double x, baseline;
  bool bold = false;
};

using PdfPage = std::vector<PdfText>;

inline void writeSlidePDF(const std::filesystem::path& file, const std::vector<PdfPage>& pages,
                          QSizeF points = {960, 540}) {
  writePagedPDF(
      file, static_cast<int>(pages.size()),
      [&](QPainter& p, int i) {
        p.fillRect(QRectF(0, 0, points.width(), points.height()), Qt::white);
        for (const PdfText& t : pages[static_cast<std::size_t>(i)]) {
          QFont f("DejaVu Sans");
          // The cast drops fractions: 24.5 is drawn at 24.
          f.setPixelSize(static_cast<int>(t.size));
          f.setBold(t.bold);
          p.setFont(f);
          p.setPen(Qt::black);
          p.drawText(QPointF(t.x, t.baseline), QString::fromStdString(t.text));
        }
      },
      points);
}

// A 40-point title over 24-point bullets.
inline PdfPage titleAndBullets(const std::string& title) {
  return {{title, 40, 60, 90},
          {"\u2022 First point of the talk", 24, 80, 200},
          {"\u2022 Second point of the talk", 24, 80, 250},
          {"\u2022 Third point of the talk", 24, 80, 300}};
}

inline void rotatePDF(const std::filesystem::path& in, const std::filesystem::path& out, int degrees) {
  QPDF pdf;
  pdf.processFile(in.c_str());
  // With false the angle replaces the page's present rotation instead of adding to it.
  for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(pdf).getAllPages()) page.rotatePage(degrees, false);
  // qpdf reads the input as needed while writing, so in and out must be different files.
  QPDFWriter w(pdf, out.c_str());
  w.write();
}

inline void encryptPDF(const std::filesystem::path& in, const std::filesystem::path& out, const char* userPassword) {
  QPDF pdf;
  pdf.processFile(in.c_str());
  QPDFWriter w(pdf, out.c_str());
  // All permissions are granted.
  w.setR6EncryptionParameters(userPassword, "owner-secret", true, true, true, true, true, true, qpdf_r3p_full, true);
  w.write();
}

}  // namespace qv::test
