// Text tokens and string helpers of the data-aware set: the tokenizer of every ';'- or
// TAB-separated list of the set and a few routines on 8-bit texts. Positions are 1-based.
#pragma once
#include <bitset>
#include <string>

#include "Classes.h"

namespace kx {

using kxCharSet = std::bitset<256>;
kxCharSet kxMakeCharSet(const std::string& chars);

// The token that starts at Pos; Pos moves just past the delimiter, or becomes -1 after the
// last token. A Pos of 0 or below gives an empty token and stays as it is. A one-character
// Delim is searched as it is (case-sensitive); any other Delim is searched as " Delim "
// without regard to case.
std::string kxNextToken(const std::string& Text, const std::string& Delim, int& Pos);
// Clears List and adds every piece of Text between Delim characters.
void kxSplitToList(const std::string& Text, char Delim, vcl::TStrings& List);
// Removes the trailing characters that are members of Chars.
void kxTrimTrailingSet(std::string& Text, const kxCharSet& Chars);
std::string kxReplaceChar(const std::string& Text, char Ch, char NewCh);
// Equal after upper-casing ASCII letters.
bool kxSameTextCI(const std::string& A, const std::string& B);
int kxCountChar(const std::string& Text, char Ch);
// The text after / before the first Ch; empty when Ch does not occur.
std::string kxTextAfterChar(const std::string& Text, char Ch);
std::string kxTextBeforeChar(const std::string& Text, char Ch);
// The file name without directory and without the part from its first '.'; empty when the
// name has no '.'.
std::string kxStripExtension(const std::string& FileName);

// The class or one of its ancestors is named Name (without case); false for null.
bool kxInheritsFromClassName(const vcl::TClassInfo* ClassRef, const std::string& Name);

}  // namespace kx
