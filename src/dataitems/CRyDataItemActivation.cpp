// The data item's part in batch activation: what the commit compares and records.
#include "CRyDataItem.h"

namespace dataitems {

using platform::CriticalSectionLock;

BOOL CRyDataItem::GetActivationChange(BOOL* active) {
    const BOOL wanted = IsActiveTrue();
    if (active) *active = wanted;
    CriticalSectionLock lock(m_csItem);
    return wanted != m_bActiveOnServer ? TRUE : FALSE;
}

void CRyDataItem::NoteActiveOnServer(BOOL active) {
    CriticalSectionLock lock(m_csItem);
    m_bActiveOnServer = active ? TRUE : FALSE;
}

}  // namespace dataitems
