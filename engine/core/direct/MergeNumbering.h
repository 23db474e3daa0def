// New numbers for the objects of a merge's second file. Only what the merged file reaches is
// written, and an object of a page's resources or contents whose text, once renumbered, equals an
// object already written takes that object's number instead of being written again: pages cut from
// one document share their fonts, images and forms again when they are joined. Resources that refer
// to each other in a cycle (a graphics-state dictionary whose soft masks are forms whose resources
// name that dictionary again) are shared as a whole when every one of them matches.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/core/direct/SmartAccessDocument.h"

namespace engine {

// Texts of written objects, found by their length and SHA-256 (blanks at the end aside).
// Walks every reference inside Obj (arrays, dictionaries, a stream's dictionary) and hands it to
// Apply, which renumbers it in place; a reference Apply answers false for becomes null, since a
// reference to an object the new file lacks would be an error there.
void RenumberEachReference(TPDFObject* Obj, const std::function<bool(TPDFIndRef*)>& Apply);

class TWrittenObjects {
 public:
  // What a text is found by.
  static std::string KeyOf(std::string_view Text);
  // Number of an object written with Text; 0 when none was.
  int32_t Find(std::string_view Text) const { return FindKey(KeyOf(Text)); }
  int32_t FindKey(const std::string& Key) const;
  // The first object written with a text keeps it.
  void Add(std::string_view Text, int32_t Number) { AddKey(KeyOf(Text), Number); }
  void AddKey(std::string Key, int32_t Number);
  // The numbers of a cycle written with Key (see WriteSharedObjects), in its canonical order; nil
  // when none was.
  const std::vector<int32_t>* FindCycle(const std::string& Key) const;
  void AddCycle(const std::string& Key, std::vector<int32_t> Numbers);

 private:
  std::unordered_map<std::string, int32_t> byKey_;
  std::unordered_map<std::string, std::vector<int32_t>> cycles_;
};

// The plan for the second file. References its objects hold to the first file's objects are
// negative numbers (the merge edits put them there); they keep the first file's number.
class TMergeNumbering : public TPDFReferenceMap {
 public:
  // Walks Doc from Roots (the objects the first file's edits refer to) and gives every object that
  // must be written for itself a number from FirstNew on, in the order of the old numbers.
  void Plan(TSmartPDFDocument& Doc, const std::vector<int32_t>& Roots, int32_t FirstNew);
  // Objects that may take the number of an equal one, each after every object it refers to: one
  // object, or the objects of a cycle, which are shared together or not at all.
  const std::vector<std::vector<int32_t>>& Shareable() const { return shareable_; }
  // Objects numbered by Plan, ascending.
  const std::vector<int32_t>& Own() const { return own_; }
  // 0 for an object not written.
  int32_t NewNumber(int32_t Old) const;
  void Share(int32_t Old, int32_t Number) { new_[Old] = Number; }
  int32_t Assign(int32_t Old) { return new_[Old] = next_++; }
  size_t Reached() const { return shareableCount_ + own_.size(); }
  int32_t NextNumber() const { return next_; }
  // Old takes Number for the moment; Advance makes the numbers below next_ + Count taken.
  void Provisional(int32_t Old, int32_t Number) { new_[Old] = Number; }
  void Advance(int32_t Count) { next_ += Count; }
  // The number a reference is written with: its new number, or null for an object not written.
  bool Map(const TPDFIndRef& Ref, int32_t& Number, int32_t& Generation) const override;
  // The text of Obj renumbered; Obj stays as it is.
  std::string Text(TPDFObject* Obj) const;

 private:
  std::unordered_map<int32_t, int32_t> new_;
  std::vector<std::vector<int32_t>> shareable_;
  size_t shareableCount_ = 0;
  std::vector<int32_t> own_;
  int32_t next_ = 1;
  int32_t firstHighest_ = 0;  // the first file's highest number
};

// Writes the second file's shareable objects (Numbering.Shareable(), in that order) through Write,
// or gives them the numbers of equal ones in Written, adding what is written to Written. Progress
// is called once per object.
void WriteSharedObjects(TSmartPDFDocument& Doc, TMergeNumbering& Numbering, TWrittenObjects& Written,
                        const std::function<void(int32_t Number, const std::string& Text)>& Write,
                        const std::function<void()>& Progress);

}  // namespace engine
