// The "HierarchyTable" blocks the setting tests expect in settings files, line by line.
#pragma once

#include <string>

namespace qxtest {

// "Base" with A below it and B below A, up to the closing line of A.
inline const std::string kBlockOpeningBaseAB = "<HierarchyTable>\n"
                                               "<HierarchyEntry name=\"Base\">\n"
                                               "<HierarchyEntry name=\"A\">\n"
                                               "<HierarchyEntry name=\"B\">\n"
                                               "</HierarchyEntry>\n"
                                               "</HierarchyEntry>\n";
inline const std::string kBlockClosingBase = "</HierarchyEntry>\n"
                                             "</HierarchyTable>\n";
// Base -> A -> B.
inline const std::string kBlockBaseAB = kBlockOpeningBaseAB + kBlockClosingBase;
// Base -> A -> B, and C from Base after A.
inline const std::string kBlockBaseABC =
    kBlockOpeningBaseAB + "<HierarchyEntry name=\"C\">\n</HierarchyEntry>\n" + kBlockClosingBase;

} // namespace qxtest
