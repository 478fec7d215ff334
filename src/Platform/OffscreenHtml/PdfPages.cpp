// Splitting and merging PDFs with qpdf.

// Use qpdf's std::shared_ptr interfaces only.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "Platform/OffscreenHtml/OffscreenPage.h"
#include "Shared/Foundation/Err.h"

namespace qv::PdfPages {

namespace {

// The document reads from pdf's memory instead of copying it, so the caller keeps pdf alive as
// long as the result. Data that can't be parsed throws.
std::shared_ptr<QPDF> read(const QByteArray& pdf) {
  auto doc = std::make_shared<QPDF>();
  doc->setSuppressWarnings(true);
  doc->processMemoryFile("page.pdf", pdf.constData(), static_cast<size_t>(pdf.size()));
  return doc;
}

QByteArray write(QPDF& doc) {
  QPDFWriter w(doc);
  w.setOutputMemory();
  w.setStaticID(true);  // same pages, same bytes
  w.write();
  const auto buffer = w.getBufferSharedPointer();
  return QByteArray(reinterpret_cast<const char*>(buffer->getBuffer()), static_cast<qsizetype>(buffer->getSize()));
}

}  // namespace

// Gives 0 for data that can't be read, the same as for a PDF without pages.
int pageCount(const QByteArray& pdf) {
  try {
    auto doc = read(pdf);
    return static_cast<int>(QPDFPageDocumentHelper(*doc).getAllPages().size());
  } catch (const std::exception&) {
    return 0;
  }
}

std::vector<QByteArray> split(const QByteArray& pdf) {
  try {
    auto doc = read(pdf);
    std::vector<QByteArray> out;
    for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(*doc).getAllPages()) {
      // Each page goes into a fresh document that is written while doc, where its content still
      // lives, is open: three pages give three PDFs in page order.
      QPDF one;
      one.emptyPDF();
      QPDFPageDocumentHelper(one).addPage(page, false);
      out.push_back(write(one));
    }
    return out;
  } catch (const std::exception& e) {
    throw Err(std::string("The rendered pages couldn't be split: ") + e.what());
  }
}

QByteArray merge(const std::vector<QByteArray>& pdfs) {
  QPDF all;
  all.emptyPDF();
  QPDFPageDocumentHelper target(all);
  std::vector<std::shared_ptr<QPDF>> sources;  // kept alive until written
  for (const QByteArray& pdf : pdfs) {
    try {
      auto doc = read(pdf);
      auto pages = QPDFPageDocumentHelper(*doc).getAllPages();
      // A PDF without pages adds nothing. Of the others the front page is taken, which is the
      // whole of an entry made by split().
      if (pages.empty()) continue;
      target.addPage(pages.front(), false);
      sources.push_back(doc);
    } catch (const std::exception&) {
      // An unreadable page is left out.
    }
  }
  // With no usable entry this writes a PDF without pages, not an empty array.
  return write(all);
}

}  // namespace qv::PdfPages
