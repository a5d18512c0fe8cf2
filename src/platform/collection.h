// Collections: ordered lists of variants with the members `Count`,
// `Item(Index)` (from 1), `Add(Item)` and `Remove(Index)`; an Index out of
// range fails with 9 "Subscript out of range". Iteration (the module's
// iter()) goes through the items in order.
#pragma once

#include <vector>

#include "platform/dispatch.h"

namespace brivane {

class Collection : public DispatchObject {
 public:
  static std::shared_ptr<Collection> create() { return std::make_shared<Collection>(); }

  const TypeInfo& type_info() const override;

  std::int32_t count() const { return static_cast<std::int32_t>(items_.size()); }
  // Item at position `index` counting from 1; raises 9 out of range.
  const Variant& item(std::int32_t index) const;
  void add(Variant v) { items_.push_back(std::move(v)); }
  // Removes the item at position `index` counting from 1; raises 9.
  void remove(std::int32_t index);
  void clear() { items_.clear(); }
  void reserve(std::size_t n) { items_.reserve(n); }
  const std::vector<Variant>& items() const { return items_; }

 private:
  std::vector<Variant> items_;
};

using CollectionRef = std::shared_ptr<Collection>;

}  // namespace brivane
