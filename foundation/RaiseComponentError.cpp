// The translator from property-library results to exceptions.
#include "foundation/RaiseComponentError.h"

#include <cstdio>

namespace {

// The component's name, or a placeholder naming the handle when the library
// cannot answer (the read itself never raises).
std::string NameOf(const CCompHandle& h) {
  // Runs while an exception is being built, so a raise from here would take the place of the error
  // to be reported.
  std::string name;
  if (h.TryGetName(name)) return name;
  char placeholder[40];
  // Eight hex digits with leading zeros: handle 0x1f gives "<handle 0x0000001f>", well within the
  // 40 bytes.
  std::snprintf(placeholder, sizeof(placeholder), "<handle 0x%08x>", static_cast<unsigned>(h.GetHandle()));
  return placeholder;
}

// The name of the list that contains `h`, read without raising.
std::string ContainingListName(const CCompHandle& h) {
  qx::ValueRecord out{};
  // `out` is read only after a result of 0; otherwise the invalid handle supplies the name.
  if (PropLibGetComponentParam(h.GetHandle(), QXP_SEL_PARENT, nullptr, 0, &out, QXP_CALL) != 0)
    return NameOf(CCompHandle(CCompHandle::kInvalid));
  return NameOf(CCompHandle(out.v.i));
}

} // namespace

// Never returns: each case throws, and so does the default, even for a result of 0. Call it only
// after a failure. `text` is used just for -2006, -2019, -2024, -2025 and -2035; the other cases
// ignore it.
void RaiseComponentError(const CCompHandle& h, int result, const std::string& text) {
  using namespace qx;
  // The numbers have gaps: -2011, -2028 and -2030 have no case and end in the default.
  switch (result) {
  case -2000: throw ENotAList(NameOf(h));
  case -2001: throw ENotAProperty(NameOf(h));
  case -2002: throw ENotAMethod(NameOf(h));
  case -2003: throw ENoReadRights(NameOf(h));
  case -2004: throw ENoWriteRights(NameOf(h));
  case -2005: throw ENoModifySizeRights(NameOf(h));
  case -2006: throw EIncompatibleComponents(text);
  case -2007: throw ENoUserAllocatedMemory(NameOf(h));
  case -2008: throw EUnsupportedParameter();
  case -2009: throw ESizeMismatch(NameOf(h));
  case -2010: throw EImplementationMissing();
  case -2012: throw EInvalidValue(NameOf(h));
  case -2013: throw ETranslationTableCorrupted(NameOf(h));
  case -2014: throw EValIDOutOfBounds(NameOf(h), -1, -1);
  case -2015: throw ETranslationTableNotDefined(NameOf(h));
  case -2016: throw EInvalidValueType(NameOf(h));
  case -2017: throw EValTooLarge(NameOf(h));
  case -2018: throw EValTooSmall(NameOf(h));
  // `text` names the component that was looked for, and the parent of `h` is asked from the
  // library before the throw.
  case -2019: throw EComponentNotFound(text, ContainingListName(h));
  case -2020: throw EInvalidListID();
  case -2021: throw EComponentIDInvalid();
  case -2022: throw EListEntryOccupied();
  case -2023: throw EComponentHasOwnerAlready();
  case -2024: throw EComponentAlreadyRegistered(text);
  case -2025: throw ECantAccessData(text);
  case -2026: throw EMethodPtrInvalid(NameOf(h));
  case -2027: throw EInvalidParameterList();
  case -2029: throw EInvalidInputParameter();
  case -2031: throw EInputBufferTooSmall(NameOf(h));
  case -2032: throw EWrongParamCount();
  case -2033: throw EUnsupportedOperation(NameOf(h));
  case -2034: throw ECantSerializeData(NameOf(h));
  case -2035: throw EInvalidFileContent(text);
  // Hands the unlisted result on as the exception's code, so that the number is not lost.
  default: throw Eqx("unknown errorCode occurred during processing of component " + NameOf(h), result);
  }
}
