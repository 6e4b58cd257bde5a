#include "ui/ParloxDlg.h"

#include "framework/Text.h"
#include "res/resource.h"
#include "shortcuts/ToolTable.h"

CParloxDlg::CParloxDlg()
    : fx::Dialog(IDD_PARLOX_DIALOG), m_strKeyPath(L"Software\\Tessaro"), m_strValueName(L"LANGCODE")
{
    for (const LanguageEntry& row : LanguageTable)
        m_strCodes[static_cast<size_t>(row.listIndex)] = fx::LoadText(nullptr, row.codeId);
    for (size_t i = 0; i < ToolTable.size(); ++i)
        m_strToolTargets[i] = ToolTable[i].targetName;
    m_hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME));
}
