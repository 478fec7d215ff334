#pragma once

// One offscreen page of the shared headless browser: a fresh in-memory browser context, page
// scripts off (ours still run, in an isolated world), every network request refused, light
// colour scheme, screen media. Only data: and about: content loads.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QByteArray>
#include <QSize>
#include <QSizeF>

#include <qcoro/qcorotask.h>

#include "Shared/Foundation/JsonCoding.h"

namespace qv {

class OffscreenPage {
 public:
  // Throws Err when the browser can't start or the page can't be made. Every call on the page
  // throws RendererLost once its browser is gone (died, stopped, restarted, hung) or the page
  // crashed: a new page is needed then, and none is made behind the caller's back.
  static QCoro::Task<std::unique_ptr<OffscreenPage>> open(QSize viewport, bool transparent);
  ~OffscreenPage();
  OffscreenPage(const OffscreenPage&) = delete;
  OffscreenPage& operator=(const OffscreenPage&) = delete;

  // Replaces the document with html, without a base URL.
  QCoro::Task<> load(std::string html);
  QCoro::Task<> resize(QSize viewport);
  // Runs asyncBody as the body of an async function in our own isolated world and gives its
  // JSON result; a script error throws Err.
  QCoro::Task<json::Json> evaluate(std::string asyncBody, std::chrono::milliseconds deadline = std::chrono::seconds(60));
  // Prints the page with backgrounds and screen media on paper of the given size in CSS pixels,
  // the content drawn at `scale` (4/3 makes one CSS pixel one point), with the given top and
  // bottom paper margins in CSS pixels (none by default); gives the PDF.
  QCoro::Task<QByteArray> print(QSizeF paperPixels, std::chrono::milliseconds deadline = std::chrono::seconds(300),
                                double scale = 1, double marginTop = 0, double marginBottom = 0);
  // A PNG of the viewport as laid out now.
  QCoro::Task<QByteArray> screenshot(std::chrono::milliseconds deadline = std::chrono::seconds(30));
  // Closes the page and disposes of its browser context.
  QCoro::Task<> close();
  // Whether the page is still there in a running browser.
  bool alive() const;

 private:
  OffscreenPage() = default;
  std::uint64_t generation_ = 0;  // of the browser that holds it
  std::string context_;
  std::string target_;
  std::string session_;
  std::string frame_;
  bool closed_ = false;
};

namespace PdfPages {

// One single-page PDF per page of a PDF (qpdf). Throws Err when the data is no PDF.
std::vector<QByteArray> split(const QByteArray& pdf);
// All pages of the given PDFs in order as one PDF; unreadable entries are skipped.
QByteArray merge(const std::vector<QByteArray>& pdfs);
int pageCount(const QByteArray& pdf);

}  // namespace PdfPages

}  // namespace qv
