/*
 * Holds one item's value, quality and write time under a lock, and records the calls that reach it
 * along with some of their threads. StoreSilently is the centre: it takes in a value from the
 * server and decides whether the caller has a change to report. The getters return copies, so a
 * test can read them while another thread is still delivering.
 */
#include "FakeOpcItem.h"

namespace opc_test {

namespace {

SHORT QualityOf(const VARIANT& value) noexcept {
    if (value.vt == VT_EMPTY) return 0x40;
    if (value.vt == VT_ERROR) return 0x00;
    return 0xC0;
}

// Types are compared first, so a VT_I4 5 and a VT_R8 5.0 count as different. Empty and error
// values are settled here because they are markers rather than data for VarCmp to compare.
bool SameValue(const VARIANT& a, const VARIANT& b) noexcept {
    if (a.vt != b.vt) return false;
    if (a.vt == VT_EMPTY) return true;
    if (a.vt == VT_ERROR) return a.scode == b.scode;
    return VarCmp(const_cast<VARIANT*>(&a), const_cast<VARIANT*>(&b), LOCALE_USER_DEFAULT, 0) == VARCMP_EQ;
}

}  // namespace

FakeItemPtr FakeOpcItem::Create() {
    platform::ComObject<FakeOpcItem>* item = nullptr;
    platform::ComObject<FakeOpcItem>::CreateInstance(&item);
    return FakeItemPtr(item);
}

// A time of 0 stands for no write; it is still copied out, and the result is then FALSE.
BOOL FakeOpcItem::GetWriteTime(opc::UtcTime* time) {
    platform::CriticalSectionLock lock(m_cs);
    *time = m_writeTime;
    return m_writeTime != 0;
}

void FakeOpcItem::NoteDataChange(opc::UtcTime stamp, WORD quality) {
    platform::CriticalSectionLock lock(m_cs);
    m_dataChangeTime = stamp;
    m_notedQuality = quality;
}

// Returns TRUE when the entry was filled and should be reported. On a new item, storing a VT_I4 0
// with quality 0xC0 gives TRUE: the value matches, but the last server quality was 0. The same
// store again gives FALSE, and a VT_I4 5 after it gives TRUE.
BOOL FakeOpcItem::StoreSilently(const VARIANT& value, WORD quality, const opc::ValuesChangeEntry& entry) {
    platform::CriticalSectionLock lock(m_cs);
    const WORD previous = m_lastServerQuality;
    m_lastServerQuality = quality;
    m_lastStoreThread = GetCurrentThreadId();
    bool unchanged = true;
    // While a write is pending the incoming value is dropped and counts as unchanged. Only a new
    // server quality can then cause a report, and that report carries the value and quality
    // already held.
    if (!writePending.load()) {
        ++m_stores;
        unchanged = SameValue(value, m_value);
        m_value = value;
        m_quality = QualityOf(value);
    }
    if (unchanged && previous == quality) return FALSE;
    *entry.quality = m_quality;
    *entry.cookie = Cookie();
    // A failed copy gives FALSE, so the caller must not use the entry even though its quality and
    // cookie are already set.
    return SUCCEEDED(m_value.copy_to(entry.value));
}

void FakeOpcItem::OnWriteComplete(DWORD transactionId, HRESULT result) {
    platform::CriticalSectionLock lock(m_cs);
    m_writes.push_back({transactionId, result, GetCurrentThreadId()});
}

void FakeOpcItem::SetWriteTime(opc::UtcTime time) {
    platform::CriticalSectionLock lock(m_cs);
    m_writeTime = time;
}

platform::Variant FakeOpcItem::Value() const {
    platform::CriticalSectionLock lock(m_cs);
    return m_value;
}

SHORT FakeOpcItem::Quality() const {
    platform::CriticalSectionLock lock(m_cs);
    return m_quality;
}

int FakeOpcItem::StoreCount() const {
    platform::CriticalSectionLock lock(m_cs);
    return m_stores;
}

opc::UtcTime FakeOpcItem::DataChangeTime() const {
    platform::CriticalSectionLock lock(m_cs);
    return m_dataChangeTime;
}

WORD FakeOpcItem::NotedQuality() const {
    platform::CriticalSectionLock lock(m_cs);
    return m_notedQuality;
}

std::vector<FakeOpcItem::WriteCompletion> FakeOpcItem::WriteCompletions() const {
    platform::CriticalSectionLock lock(m_cs);
    return m_writes;
}

DWORD FakeOpcItem::LastStoreThread() const {
    platform::CriticalSectionLock lock(m_cs);
    return m_lastStoreThread;
}

}  // namespace opc_test
