#include "archive/sevenzip_open_callback.h"

#include "sevenzip/bstr.h"

namespace dz {

using namespace sevenzip;

HRESULT HandOutPassword(TDzCompressionArchive* Archive, BSTR* Password) noexcept
{
    if (Password == nullptr)
        return S_OK;
    *Password = SysAllocString(Archive->ArchivePassword);
    return *Password != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT TDzSevenzipOpenCallback::QueryInterface(const GUID& Iid, void** Object)
{
    if (Object == nullptr)
        return E_INVALIDARG;
    if (Iid == IID_IUnknown || Iid == IID_ICryptoGetTextPassword)
        *Object = static_cast<ICryptoGetTextPassword*>(this);
    else if (Iid == IID_IArchiveOpenCallback)
        *Object = static_cast<IArchiveOpenCallback*>(this);
    else {
        *Object = nullptr;
        return E_NOINTERFACE;
    }
    AddRefObject();
    return S_OK;
}

HRESULT TDzSevenzipOpenCallback::CryptoGetTextPassword(BSTR* Password) noexcept
{
    return HandOutPassword(Archive, Password);
}

HRESULT TDzSevenzipOpenCallback::SetTotal(const uint64_t* Files, const uint64_t* /*Bytes*/) noexcept
{
    if (Files != nullptr)
        Archive->ProgressMaximum = static_cast<int64_t>(*Files);
    return Archive->AbortRequested ? E_ABORT : S_OK;
}

HRESULT TDzSevenzipOpenCallback::SetCompleted(const uint64_t* Files, const uint64_t* /*Bytes*/) noexcept
{
    if (Files == nullptr)
        return S_OK;
    return GuardLibraryCall(&Archive->LibraryErrors, [&] {
        return Archive->ReportProgress(static_cast<int64_t>(*Files), Archive->ProgressMaximum) ? S_OK : E_ABORT;
    });
}

}  // namespace dz
