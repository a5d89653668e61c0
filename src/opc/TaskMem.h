// Owners of the arrays an OPC server returns: freed with the COM task allocator,
// nested memory first (the blobs of item results, the values of item states).
#pragma once
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>

#include "OpcDa.h"

namespace opc {

template <class T>
class TaskMem {
public:
    TaskMem() noexcept = default;
    TaskMem(const TaskMem&) = delete;
    TaskMem& operator=(const TaskMem&) = delete;
    ~TaskMem() { reset(); }

    T** put() noexcept {
        reset();
        return &m_p;
    }
    T* get() const noexcept { return m_p; }
    T& operator[](size_t i) const noexcept { return m_p[i]; }
    explicit operator bool() const noexcept { return m_p != nullptr; }
    void reset() noexcept {
        CoTaskMemFree(m_p);
        m_p = nullptr;
    }

private:
    T* m_p = nullptr;
};

// The results of IOPCItemMgt::AddItems, with the blob inside each one.
class ItemResults {
public:
    explicit ItemResults(DWORD count) noexcept : m_count(count) {}
    ItemResults(const ItemResults&) = delete;
    ItemResults& operator=(const ItemResults&) = delete;
    ~ItemResults() {
        if (m_results) {
            for (DWORD i = 0; i < m_count; ++i) CoTaskMemFree(m_results[i].pBlob);
        }
        CoTaskMemFree(m_results);
    }
    OPCITEMRESULT** put() noexcept { return &m_results; }
    explicit operator bool() const noexcept { return m_results != nullptr; }
    const OPCITEMRESULT& operator[](size_t i) const noexcept { return m_results[i]; }

private:
    DWORD m_count;
    OPCITEMRESULT* m_results = nullptr;
};

// The item states of IOPCSyncIO::Read, with the value inside each one.
class ItemStates {
public:
    explicit ItemStates(DWORD count) noexcept : m_count(count) {}
    ItemStates(const ItemStates&) = delete;
    ItemStates& operator=(const ItemStates&) = delete;
    ~ItemStates() {
        if (m_states) {
            for (DWORD i = 0; i < m_count; ++i) VariantClear(&m_states[i].vDataValue);
        }
        CoTaskMemFree(m_states);
    }
    OPCITEMSTATE** put() noexcept { return &m_states; }
    explicit operator bool() const noexcept { return m_states != nullptr; }
    const OPCITEMSTATE& operator[](size_t i) const noexcept { return m_states[i]; }

private:
    DWORD m_count;
    OPCITEMSTATE* m_states = nullptr;
};

// The status of IOPCServer::GetStatus, with its vendor text.
class ServerStatus {
public:
    ServerStatus() noexcept = default;
    ServerStatus(const ServerStatus&) = delete;
    ServerStatus& operator=(const ServerStatus&) = delete;
    ~ServerStatus() {
        if (m_status) CoTaskMemFree(m_status->szVendorInfo);
        CoTaskMemFree(m_status);
    }
    OPCSERVERSTATUS** put() noexcept { return &m_status; }
    explicit operator bool() const noexcept { return m_status != nullptr; }
    const OPCSERVERSTATUS* operator->() const noexcept { return m_status; }

private:
    OPCSERVERSTATUS* m_status = nullptr;
};

}  // namespace opc
