#pragma once

// An export folder written without some of its files (PDFs the renderer could not make): the
// others are in it. what() says which files were written, where, which are missing and why.

#include <string>
#include <vector>

#include "Shared/Foundation/Err.h"

namespace qv {

class PartialExport : public Err {
 public:
  PartialExport(std::string folder, std::vector<std::string> written, std::vector<std::string> missing,
                std::string reason);
  ~PartialExport() override;

  std::string folder;
  std::vector<std::string> written;  // file names, in the order they were written
  std::vector<std::string> missing;
  std::string reason;  // why they are missing: a whole sentence
};

// "a", "a and b", "a, b and c".
std::string listedNames(const std::vector<std::string>& names);

}  // namespace qv
