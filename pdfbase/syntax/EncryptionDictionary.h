// Which dictionaries are encryption dictionaries, judged from their text alone, and what a reader
// says when it cannot use one. A damaged file whose trailer is lost keeps its encryption dictionary
// as an object; both readers refuse such a file rather than take its encrypted strings and streams
// as plain, so the judgement must catch every way a writer or the damage can write one: another
// security handler than the standard one, a name written with escapes, a Filter given in an array
// or by reference, entries missing or cut off.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace pdfbase {

// A Filter naming one of these is an encryption dictionary's: the standard handler, the handler by
// certificates, and the handler of a rights-management server.
bool IsSecurityHandlerName(std::string_view Name);

// What a dictionary's own entries say.
struct TEncryptionMarks {
  bool Encryption = false;  // an encryption dictionary
  std::string Handler;      // the name Filter gives (a handler's when an array names one), unescaped
  // Filter is this reference and the entries decide nothing else: the object it names tells.
  int32_t FilterNumber = -1;
  int32_t FilterGeneration = 0;
};

// The marks of the dictionary whose text starts with its "<<" at Dictionary[0]; a text that ends
// before the ">>" that closes it is a dictionary the damage cut short, judged by the entries it
// holds. An encryption dictionary is one whose Filter names a security handler (directly, or among
// the names of an array), or that carries CF, StmF or StrF, or V with O and U given as strings.
// Names are read with their "#" escapes undone; nested dictionaries, arrays and strings are not
// looked into.
TEncryptionMarks ReadEncryptionMarks(std::string_view Dictionary);

// The value a Filter gives (a name, or an array of names; white space and comments may come
// first) names a security handler; Handler takes that name, else the first name given.
bool NamesSecurityHandler(std::string_view Value, std::string& Handler);

// The judgement both readers make of a dictionary: ReadEncryptionMarks, and a Filter given by
// reference followed through ObjectValue (the text of that object's value, empty when it cannot be
// had; nil: not followed).
bool IsEncryptionDictionary(
    std::string_view Dictionary,
    const std::function<std::string(int32_t Number, int32_t Generation)>& ObjectValue = nullptr);

// Why a file whose trailer names Encrypt is refused when the entry leads to no dictionary:
// RefNumber is the object the reference names, -1 when the entry is a direct value.
std::string UnusableEncryptEntryMessage(int32_t RefNumber);

}  // namespace pdfbase
