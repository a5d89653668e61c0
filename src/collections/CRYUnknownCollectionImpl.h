// The bottom layer of the collection templates: the ordered, keyed list of entries
// with 1-based positions, lookups by position, key and COM identity, generated
// names, item data, persistence, enumeration and the lifecycle calls handed on to
// the members.
//
// T is the concrete class, Itf the collection's dual interface (IID *piid) and
// ItemItf the members' interface, as which get_Item hands members out.
#pragma once
#include <windows.h>
#include <oaidl.h>
#include <olectl.h>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "CollItem.h"
#include "CollItemCopy.h"
#include "CollectionIndex.h"
#include "CollectionPersistence.h"
#include "CollectionSink.h"
#include "KeyIndex.h"
#include "NameOfObject.h"
#include "RankedList.h"
#include "designer/IRYObject.h"
#include "platform/Bstr.h"
#include "platform/ComPtr.h"
#include "platform/Dispatch.h"
#include "platform/EnumVariant.h"
#include "platform/HResult.h"
#include "platform/Variant.h"

namespace RYCollections {

template <class T, class Itf, const IID* piid, class ItemItf>
class CRYUnknownCollectionImpl : public platform::DispatchImpl<Itf, piid>,
                                 public CollectionPersistence<T>,
                                 public ICollectionPropertyNotifySink,
                                 public IRYObjectImpl<T> {
public:
    CRYUnknownCollectionImpl() : m_bstrCountKey(L"NoOfObjects"), m_bstrItemPrefix(L"Object") {}
    virtual ~CRYUnknownCollectionImpl() {
        // No hook and no notification: the collection is going away.
        DeleteEntries(DetachAllEntries());
    }
    CRYUnknownCollectionImpl(const CRYUnknownCollectionImpl&) = delete;
    CRYUnknownCollectionImpl& operator=(const CRYUnknownCollectionImpl&) = delete;

    // ---- the collection interface's part -------------------------------------------------

    STDMETHOD(get_Item)(VARIANT index, ItemItf** out) override {
        RETURN_HR_IF_NULL(E_POINTER, out);
        *out = nullptr;
        platform::ComPtr<IUnknown> member;
        RETURN_IF_FAILED(GetItemByVariant(index, member.put()));
        return member->QueryInterface(__uuidof(ItemItf), reinterpret_cast<void**>(out));
    }

    STDMETHOD(get_Count)(long* out) override {
        RETURN_HR_IF_NULL(E_POINTER, out);
        *out = Count();
        return S_OK;
    }

    // A snapshot of the members taken now, each with its own reference: members
    // added later do not appear, and members removed meanwhile stay valid.
    STDMETHOD(get__NewEnum)(IUnknown** out) override {
        RETURN_HR_IF_NULL(E_POINTER, out);
        *out = nullptr;
        return platform::ComBoundary([&] {
            std::vector<platform::Variant> members(m_entries.size());
            size_t i = 0;
            for (CollItem* entry : m_entries.snapshot<CollItem>()) {
                RETURN_IF_FAILED(CopyCollItemToVARIANT<ItemItf>(*entry, &members[i++]));
            }
            return platform::CreateEnumVariant(std::move(members), out);
        });
    }

    STDMETHOD(ObjectExists)(IUnknown* object, long* out) override {
        RETURN_HR_IF_NULL(E_POINTER, out);
        long position = 0;
        *out = IndexOfObject(object, &position) == S_OK ? 1 : 0;
        return S_OK;
    }

    // Position of the first entry holding the same COM object: S_OK, or 0 and S_FALSE.
    STDMETHOD(IndexOfObject)(IUnknown* object, long* out) override {
        RETURN_HR_IF_NULL(E_POINTER, out);
        *out = 0;
        CollItem* entry = FirstEntryOfObject(object);
        if (!entry) return S_FALSE;
        *out = PositionOf(entry);
        return S_OK;
    }

    // Position of the first entry under key (case-insensitive for A-Z only): S_OK,
    // or 0 and E_FAIL. A null key finds nothing.
    STDMETHOD(IndexFromKey)(BSTR key, long* out) override {
        RETURN_HR_IF_NULL(E_POINTER, out);
        *out = 0;
        return platform::ComBoundary([&] {
            CollItem* entry = FirstEntryWithKey(key);
            if (!entry) return E_FAIL;
            *out = PositionOf(entry);
            return S_OK;
        });
    }

    // The member at a position from 1: E_INVALIDARG below 1, E_FAIL above the count.
    virtual HRESULT get_Item(long position, IUnknown** out) {
        RETURN_HR_IF_NULL(E_POINTER, out);
        *out = nullptr;
        RETURN_HR_IF(E_INVALIDARG, position < 1);
        CollItem* entry = EntryAt(position);
        RETURN_HR_IF_NULL(E_FAIL, entry);
        return CopyCollItemToUnknown(*entry, out);
    }

    // ---- internal operations, in slot order ------------------------------------------

    // By position (anything but text that converts to an integer) or by key.
    virtual HRESULT GetItem(const VARIANT& index, IUnknown** out) {
        RETURN_HR_IF_NULL(E_POINTER, out);
        *out = nullptr;
        return platform::ComBoundary([&] {
            CollectionIndex where;
            RETURN_IF_FAILED(ReadCollectionIndex(index, where));
            if (where.isPosition) return get_Item(where.position, out);
            CollItem* entry = FirstEntryWithKey(where.key.get());
            RETURN_HR_IF_NULL(E_FAIL, entry);
            return CopyCollItemToUnknown(*entry, out);
        });
    }

    // One entry, no hook, nothing marked modified. position: VT_ERROR (or anything
    // that is no integer) appends, 1..count inserts before that entry, anything
    // else appends. key: VT_EMPTY gives no key; text that is empty, or a value
    // that is no text, keys the entry by the object's name.
    virtual HRESULT AddInternal(IUnknown* object, const VARIANT& position, const VARIANT& key) {
        return AddEntry(object, position, key, nullptr);
    }

    virtual HRESULT RemoveAt(long position) {
        CollItem* entry = EntryAt(position);
        RETURN_HR_IF_NULL(E_INVALIDARG, entry);
        DeleteEntries({DetachEntry(entry)});
        return S_OK;
    }

    virtual HRESULT AdviseAll() {
        for (CollItem* entry : m_entries.snapshot<CollItem>()) entry->Advise();
        return S_OK;
    }

    virtual HRESULT UnadviseAll() {
        for (CollItem* entry : m_entries.snapshot<CollItem>()) entry->Unadvise();
        return S_OK;
    }

    virtual HRESULT GetKey(long position, BSTR* out) {
        RETURN_HR_IF_NULL(E_POINTER, out);
        *out = nullptr;
        CollItem* entry = EntryAt(position);
        RETURN_HR_IF_NULL(E_INVALIDARG, entry);
        return entry->Key().copy_to(out);
    }

    // The name an object is keyed by. Members that are not dispatchable themselves
    // need the concrete class to read their name.
    virtual HRESULT GetObjectName(IUnknown* object, BSTR* out) {
        RETURN_HR_IF_NULL(E_POINTER, out);
        *out = nullptr;
        RETURN_HR_IF_NULL(E_POINTER, object);
        return platform::ComBoundary([&] {
            *out = NameOfObject(object).detach();
            return S_OK;
        });
    }

    virtual HRESULT GetItemDataByKey(BSTR key, DWORD* out) {
        RETURN_HR_IF_NULL(E_POINTER, out);
        return platform::ComBoundary([&] { return GetEntryData(FirstEntryWithKey(key), out); });
    }
    virtual HRESULT GetItemData(long position, DWORD* out) {
        RETURN_HR_IF_NULL(E_POINTER, out);
        return GetEntryData(EntryAt(position), out);
    }
    virtual HRESULT GetItemDataByObject(IUnknown* object, DWORD* out) {
        RETURN_HR_IF_NULL(E_POINTER, out);
        return GetEntryData(FirstEntryOfObject(object), out);
    }
    virtual HRESULT SetItemDataByKey(BSTR key, DWORD value) {
        return platform::ComBoundary([&] { return SetEntryData(FirstEntryWithKey(key), value); });
    }
    virtual HRESULT SetItemData(long position, DWORD value) { return SetEntryData(EntryAt(position), value); }
    virtual HRESULT SetItemDataByObject(IUnknown* object, DWORD value) {
        return SetEntryData(FirstEntryOfObject(object), value);
    }

    // Property-bag load hooks.
    virtual HRESULT OnBeforeLoad() { return S_OK; }
    virtual HRESULT OnAfterLoad() { return S_OK; }
    virtual HRESULT OnObjectLoaded(IUnknown* object) { return S_OK; }

    // Every entry is keyed by its object's current name.
    virtual HRESULT RefreshKeys() {
        return platform::ComBoundary([&] {
            for (CollItem* entry : m_entries.snapshot<CollItem>()) Rekey(entry, ObjectName(entry->Object()));
            return S_OK;
        });
    }

    // base (the item prefix when null) followed by the first n = 1, 2, ... that no
    // key has, compared as keys compare.
    virtual HRESULT MakeUniqueName(BSTR* out, const wchar_t* base) {
        RETURN_HR_IF_NULL(E_POINTER, out);
        *out = nullptr;
        return platform::ComBoundary([&] {
            const std::wstring name = m_keys.MakeUniqueName(base ? std::wstring(base) : m_bstrItemPrefix.str());
            return platform::Bstr(name).copy_to(out);
        });
    }

    virtual HRESULT GetItemByVariant(const VARIANT& index, IUnknown** out) { return GetItem(index, out); }

    // Before an add outside an update; may replace the object that is added.
    virtual HRESULT OnBeforeAdd(const VARIANT& key, platform::ComPtr<IUnknown>& object) { return S_OK; }
    virtual HRESULT OnAdded(const VARIANT& key, IUnknown* object) {
        OnChange();
        return S_OK;
    }
    virtual HRESULT NotifyAdded(const VARIANT& key, IUnknown* object) { return OnAdded(key, object); }

    // A key alone names no object to add.
    virtual HRESULT AddWithKey(const VARIANT& key) { return E_NOTIMPL; }

    // Keyed by the object's name.
    virtual HRESULT AddWithoutKey(IUnknown* object) {
        platform::Variant noText(L"");
        return AddObject(noText, object);
    }

    // The add with hooks: OnBeforeAdd outside an update, the entry at the end,
    // then the added notification.
    virtual HRESULT AddObject(const VARIANT& key, IUnknown* object) { return AddWithHooks(key, object, nullptr); }

    // With item data. A VT_EMPTY key puts the object first, without a key.
    virtual HRESULT AddWithData(const VARIANT& key, IUnknown* object, DWORD value) {
        return AddWithHooks(key, object, &value);
    }
    // Under the object's name, with item data.
    virtual HRESULT AddWithDataEx(IUnknown* object, DWORD value) {
        platform::Variant missing;
        missing.vt = VT_ERROR;
        missing.scode = DISP_E_PARAMNOTFOUND;
        return AddWithHooks(missing, object, &value);
    }

    // Before a remove outside an update.
    virtual HRESULT OnBeforeRemove(const VARIANT& index) { return S_OK; }
    virtual HRESULT OnRemoved(const VARIANT& index) {
        OnChange();
        return S_OK;
    }
    virtual HRESULT NotifyRemoved(const VARIANT& index) { return OnRemoved(index); }
    virtual HRESULT OnCleared() {
        OnChange();
        return S_OK;
    }
    // The common change hook.
    virtual HRESULT OnChange() { return S_OK; }
    // Once, when the last open update ends after deferred changes.
    virtual HRESULT OnPendingChanges() { return S_OK; }
    virtual HRESULT IsUpdating(BOOL* out) {
        RETURN_HR_IF_NULL(E_POINTER, out);
        *out = FALSE;
        return S_OK;
    }
    // A new member with a generated name.
    virtual HRESULT CreateObject(ItemItf** out) { return CreateNewItem(nullptr, out); }
    // Creates, names and adds a new member; the concrete class knows how.
    virtual HRESULT CreateNewItem(BSTR name, ItemItf** out) { return E_NOTIMPL; }

    // ---- operations outside the virtual table ------------------------------------------

    // By position, or by key as text.
    HRESULT RemoveByIndexOrKey(const VARIANT& index) {
        return platform::ComBoundary([&] {
            CollectionIndex where;
            RETURN_IF_FAILED(ReadCollectionIndex(index, where));
            if (where.isPosition) return RemoveAt(where.position);
            CollItem* entry = FirstEntryWithKey(where.key.get());
            RETURN_HR_IF_NULL(E_FAIL, entry);
            return RemoveAt(PositionOf(entry));
        });
    }

    long Count() const noexcept { return static_cast<long>(m_entries.size()); }
    bool IsModified() const noexcept { return m_bDirty != 0; }

    // ---- IRYObject: the lifecycle calls reach every member that answers them -----------

    STDMETHOD(Initialize)() override {
        HandOnToMembers(&IRYObject::Initialize);
        return IRYObjectImpl<T>::Initialize();
    }
    STDMETHOD(Start)() override {
        HandOnToMembers(&IRYObject::Start);
        return IRYObjectImpl<T>::Start();
    }
    // Also empties the collection, which releases every member.
    STDMETHOD(Terminate)() override {
        HandOnToMembers(&IRYObject::Terminate);
        static_cast<Itf*>(this)->Clear();
        return IRYObjectImpl<T>::Terminate();
    }

    // ---- the change sink of the entries ----------------------------------------------

    // A member's property changed; a new name re-keys its entries.
    HRESULT OnChanged(DISPID dispid, IUnknown* object) override {
        // The owner's handling may let go of this collection.
        platform::ComPtr<IUnknown> keepAlive(static_cast<T*>(this)->ControllingUnknown());
        platform::ComPtr<IUnknown> member(object);
        return platform::ComBoundary([&] {
            if (dispid == DISPID_NAME) RekeyObject(member.get());
            static_cast<T*>(this)->SetModified();
            static_cast<T*>(this)->NotifyOwnerOfChildChange(dispid, member.get());
            return S_OK;
        });
    }
    // Every edit is allowed.
    HRESULT OnRequestEdit(DISPID dispid, IUnknown* object) override { return S_OK; }

    // Defaults that the owned layer replaces (reached through T).
    void SetModified() noexcept { m_bDirty = 1; }
    void NotifyOwnerOfChildChange(DISPID dispid, IUnknown* object) noexcept {}

protected:
    // ---- entry bookkeeping ---------------------------------------------------------------

    CollItem* EntryAt(long position) const noexcept {
        if (position < 1 || position > Count()) return nullptr;
        return static_cast<CollItem*>(m_entries.at(static_cast<size_t>(position - 1)));
    }
    long PositionOf(const CollItem* entry) const noexcept {
        return static_cast<long>(m_entries.position_of(entry)) + 1;
    }
    std::vector<CollItem*> Entries() const { return m_entries.snapshot<CollItem>(); }

    // Throws std::bad_alloc.
    CollItem* FirstEntryWithKey(const wchar_t* key) const {
        if (!key) return nullptr;
        return First(m_keys.Find(key));
    }
    CollItem* FirstEntryOfObject(IUnknown* object) const noexcept {
        platform::ComPtr<IUnknown> identity = IdentityOf(object);
        if (!identity) return nullptr;
        auto found = m_byIdentity.find(identity.get());
        return found == m_byIdentity.end() ? nullptr : First(&found->second);
    }

    // The object's name as the concrete class reads it; empty when it cannot.
    platform::Bstr ObjectName(IUnknown* object) {
        platform::Bstr name;
        if (FAILED(GetObjectName(object, name.put())) || name.is_null()) name = platform::Bstr(L"");
        return name;
    }

    HRESULT AddEntry(IUnknown* object, const VARIANT& position, const VARIANT& key, CollItem** added) {
        if (added) *added = nullptr;
        RETURN_HR_IF_NULL(E_POINTER, object);
        return platform::ComBoundary([&] {
            long insertAt = Count() + 1;
            if (position.vt != VT_ERROR) {
                platform::Variant number;
                if (SUCCEEDED(VariantChangeType(number.put(), const_cast<VARIANT*>(&position), 0, VT_I4)))
                    insertAt = number.lVal;
            }
            platform::Bstr entryKey;
            if (key.vt != VT_EMPTY) {
                // A missing key (VT_ERROR) is the name, whatever the platform makes of it as text.
                if (key.vt == VT_ERROR || FAILED(VariantToKey(key, entryKey)) || entryKey.empty())
                    entryKey = ObjectName(object);
                if (m_bUniqueKeys && !entryKey.empty() && FirstEntryWithKey(entryKey.get())) return E_FAIL;
            }
            auto entry = std::make_unique<CollItem>(object, entryKey, m_bNotify ? this : nullptr);
            IndexEntry(entry.get());
            const size_t at = (insertAt >= 1 && insertAt <= Count()) ? static_cast<size_t>(insertAt - 1)
                                                                     : m_entries.size();
            m_entries.insert(at, entry.get());
            if (added) *added = entry.get();
            entry.release();
            return S_OK;
        });
    }

    // Takes the entry out of the list and the indexes; the caller deletes it.
    CollItem* DetachEntry(CollItem* entry) noexcept {
        UnindexEntry(entry);
        m_entries.erase(entry);
        return entry;
    }
    std::vector<CollItem*> DetachAllEntries() noexcept {
        m_keys.Clear();
        m_byIdentity.clear();
        return m_entries.release_all<CollItem>();
    }
    // Deleting an entry releases its object, which may run any code: the entries
    // are out of the collection before the first one goes.
    static void DeleteEntries(const std::vector<CollItem*>& entries) noexcept {
        for (CollItem* entry : entries) delete entry;
    }

    // ---- fields ---------------------------------------------------------------------------

    friend class CollectionPersistence<T>;

    RankedList m_entries;  // owned CollItem entries in collection order
    int m_bDirty = 0;
    int m_bNotify = 0;
    platform::Bstr m_bstrCountKey;
    platform::Bstr m_bstrItemPrefix;
    int m_bUniqueKeys = 1;

private:
    HRESULT AddWithHooks(const VARIANT& key, IUnknown* object, const DWORD* itemData) {
        platform::ComPtr<IUnknown> member(object);
        BOOL updating = FALSE;
        IsUpdating(&updating);
        if (!updating) OnBeforeAdd(key, member);
        platform::Variant append;
        append.vt = VT_ERROR;
        append.scode = DISP_E_PARAMNOTFOUND;
        platform::Variant first(1L);
        // Item data without a key goes to the front, as the first entry.
        const bool toFront = itemData && key.vt == VT_EMPTY;
        CollItem* added = nullptr;
        RETURN_IF_FAILED(AddEntry(member.get(), toFront ? first : append, key, &added));
        if (itemData) added->SetItemData(*itemData);
        NotifyAdded(key, member.get());
        return S_OK;
    }

    static HRESULT GetEntryData(const CollItem* entry, DWORD* out) noexcept {
        RETURN_HR_IF_NULL(E_FAIL, entry);
        *out = entry->ItemData();
        return S_OK;
    }
    static HRESULT SetEntryData(CollItem* entry, DWORD value) noexcept {
        RETURN_HR_IF_NULL(E_FAIL, entry);
        entry->SetItemData(value);
        return S_OK;
    }

    static platform::ComPtr<IUnknown> IdentityOf(IUnknown* object) noexcept {
        platform::ComPtr<IUnknown> identity;
        if (object && FAILED(object->QueryInterface(IID_IUnknown, identity.put_void()))) identity = object;
        return identity;
    }

    // The entry of a bucket that comes first in the collection.
    CollItem* First(const std::vector<CollItem*>* bucket) const noexcept {
        if (!bucket || bucket->empty()) return nullptr;
        CollItem* first = bucket->front();
        size_t firstPosition = m_entries.position_of(first);
        for (CollItem* entry : *bucket) {
            const size_t position = m_entries.position_of(entry);
            if (position < firstPosition) {
                first = entry;
                firstPosition = position;
            }
        }
        return first;
    }

    // Throws std::bad_alloc and then leaves the entry unindexed.
    void IndexEntry(CollItem* entry) {
        if (!entry->Key().is_null()) m_keys.Add(entry->Key().get(), entry);
        try {
            m_byIdentity[entry->Identity()].push_back(entry);
        } catch (...) {
            if (!entry->Key().is_null()) m_keys.Remove(entry->Key().get(), entry);
            throw;
        }
    }
    void UnindexEntry(CollItem* entry) noexcept {
        if (!entry->Key().is_null()) m_keys.Remove(entry->Key().get(), entry);
        auto found = m_byIdentity.find(entry->Identity());
        if (found == m_byIdentity.end()) return;
        std::vector<CollItem*>& entries = found->second;
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            if (*it == entry) {
                entries.erase(it);
                break;
            }
        }
        if (entries.empty()) m_byIdentity.erase(found);
    }

    // Throws std::bad_alloc; the entry then has no key.
    void Rekey(CollItem* entry, platform::Bstr key) {
        if (!entry->Key().is_null()) m_keys.Remove(entry->Key().get(), entry);
        entry->SetKey(platform::Bstr());
        m_keys.Add(key.get(), entry);
        entry->SetKey(std::move(key));
    }
    void RekeyObject(IUnknown* object) {
        platform::ComPtr<IUnknown> identity = IdentityOf(object);
        auto found = m_byIdentity.find(identity.get());
        if (found == m_byIdentity.end()) return;
        const std::vector<CollItem*> entries = found->second;
        for (CollItem* entry : entries) Rekey(entry, ObjectName(entry->Object()));
    }

    void HandOnToMembers(HRESULT (STDMETHODCALLTYPE IRYObject::*method)()) noexcept {
        // A member may change the collection while it is called: the count is read
        // again before every step.
        for (long position = 1; position <= Count(); ++position) {
            platform::ComPtr<IUnknown> member;
            if (FAILED(get_Item(position, member.put())) || !member) continue;
            platform::ComPtr<IRYObject> lifecycle;
            if (SUCCEEDED(member->QueryInterface(IID_IRYObject, lifecycle.put_void())) && lifecycle)
                (lifecycle.get()->*method)();
        }
    }

    KeyIndex m_keys;
    std::unordered_map<IUnknown*, std::vector<CollItem*>> m_byIdentity;
};

}  // namespace RYCollections
