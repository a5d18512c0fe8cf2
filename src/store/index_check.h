// Whole-file check of an index file's structure.
//
// What a sound file satisfies (the tree invariants of btree.h, checked on
// every tree at once, with the header):
//  - every page 1..page count-1 is reached exactly once, from exactly one
//    key's root (there is no free list: a page no tree reaches, or one
//    reached twice, is damage); the file holds all of its pages;
//  - each page reads whole, passes its checksum, and names its own number,
//    its key and a type (leaf or inner); a leaf holds at most the leaf
//    capacity, an inner page 1..inner capacity children;
//  - every leaf of a tree lies at the same depth;
//  - within each key, entries are in strictly increasing (key, record)
//    order across the whole tree, every entry lies between the separators
//    that lead to it, and inner pages' separators are ordered;
//  - the leaf chain follows the leaves in order both ways and ends in 0;
//  - stored keys fit the key length and carry no trailing blanks; leaf
//    records lie in 1..next record number-1;
//  - the entries of each key match the header's count, a key without a
//    root has none.
//
// The file is untrusted input: every page number, count and key size is
// checked before it is used, page reads are bounded by the file's size and
// the walk by a depth limit and the once-only rule (so loops end), and
// nothing here throws on damage or asserts on it. At most kMaxProblems
// problems are listed, then one line telling how many more there were.
//
// The check reads pages with positioned reads of its own (no page cache):
// memory is one page per level of the deepest tree plus a byte per page.
// The caller holds a lock that keeps writers out: IndexFile::
// integrity_check() and integrity_check(path), index_file.h, take it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "store/index_format.h"

namespace brivane {

struct IntegrityReport {
  std::vector<std::string> problems;  // empty: sound
  bool sound() const { return problems.empty(); }
};

inline constexpr std::size_t kMaxProblems = 50;

// Checks the trees of the index open as fd, whose header (decoded and
// found valid by decode_header) is h.
IntegrityReport check_index_structure(int fd, const bvc::Header& h);

}  // namespace brivane
