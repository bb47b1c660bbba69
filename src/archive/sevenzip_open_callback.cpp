// SPDX-License-Identifier: LGPL-2.1-or-later
#include "archive/sevenzip_open_callback.h"

#include "archive/sevenzip_in_stream.h"
#include "platform/file_system.h"
#include "platform/text_conversion.h"
#include "sevenzip/bstr.h"

namespace dz {

using namespace sevenzip;

// Serves the library's callbacks during an open from the state of the archive object. SetTotal
// stores the maximum that SetCompleted reports against, and GetProperty gives the volume name
// beside which GetStream looks for further volumes. What GetStream found or missed stays in the
// callback's fields for the code that judges the open afterwards. Work that may throw runs inside
// GuardLibraryCall, with the archive's LibraryErrors as carrier, as no exception may leave these
// noexcept methods.
HRESULT HandOutPassword(TDzCompressionArchive* Archive, BSTR* Password) noexcept
{
    // Cleared ahead of the guarded part, so a cancel or an exception leaves null here.
    if (Password != nullptr)
        *Password = nullptr;
    return GuardLibraryCall(&Archive->LibraryErrors, [&]() -> HRESULT {
        std::wstring Text;
        if (!Archive->ObtainPassword(Text))
            return E_ABORT;
        if (Password == nullptr)
            return S_OK;
        *Password = SysAllocString(Text);
        return *Password != nullptr ? S_OK : E_OUTOFMEMORY;
    });
}

HRESULT TDzSevenzipOpenCallback::QueryInterface(const GUID& Iid, void** Object)
{
    return AnswerQueryInterface(*this, static_cast<ICryptoGetTextPassword*>(this), Iid, Object,
                                {{IID_ICryptoGetTextPassword, static_cast<ICryptoGetTextPassword*>(this)},
                                 {IID_IArchiveOpenCallback, static_cast<IArchiveOpenCallback*>(this)},
                                 {IID_IArchiveOpenVolumeCallback, static_cast<IArchiveOpenVolumeCallback*>(this)}});
}

HRESULT TDzSevenzipOpenCallback::CryptoGetTextPassword(BSTR* Password) noexcept
{
    return HandOutPassword(Archive, Password);
}

HRESULT TDzSevenzipOpenCallback::SetTotal(const uint64_t* Files, const uint64_t* /*Bytes*/) noexcept
{
    // Without a file count the earlier maximum stays.
    if (Files != nullptr)
        Archive->ProgressMaximum = static_cast<int64_t>(*Files);
    return Archive->AbortRequested ? E_ABORT : S_OK;
}

HRESULT TDzSevenzipOpenCallback::SetCompleted(const uint64_t* Files, const uint64_t* /*Bytes*/) noexcept
{
    if (Files == nullptr)
        return S_OK;
    return GuardLibraryCall(&Archive->LibraryErrors, [&] {
        // A false answer from ReportProgress is what stops the open.
        return Archive->ReportProgress(static_cast<int64_t>(*Files), Archive->ProgressMaximum) ? S_OK : E_ABORT;
    });
}

namespace {
constexpr PROPID kpidName = 4;

// The one volume file of an archive opened by name; empty otherwise.
std::string SingleVolumeFile(TDzCompressionArchive* Archive)
{
    // The empty result makes GetProperty leave its value empty and GetStream answer S_FALSE.
    if (!Archive->VolumeNameMask.empty() || Archive->VolumeCount() != 1)
        return {};
    return Archive->VolumeAt(0)->FileName;
}
}  // namespace

HRESULT TDzSevenzipOpenCallback::GetProperty(PROPID PropId, PROPVARIANT* Value) noexcept
{
    if (Value == nullptr)
        return E_INVALIDARG;
    // All zero bits read as VT_EMPTY, so a property not answered below goes back as S_OK with no
    // value.
    std::memset(Value, 0, sizeof *Value);
    return GuardLibraryCall(&Archive->LibraryErrors, [&] {
        const std::string File = SingleVolumeFile(Archive);
        if (PropId == kpidName && !File.empty()) {
            Value->bstrVal = SysAllocString(WideFromUtf8(ExtractFileName(File)));
            if (Value->bstrVal == nullptr)
                return E_OUTOFMEMORY;
            // Set only once the string exists: a failed allocation leaves the type VT_EMPTY.
            Value->vt = VT_BSTR;
        }
        return S_OK;
    });
}

HRESULT TDzSevenzipOpenCallback::GetStream(const wchar_t* Name, IInStream** InStream) noexcept
{
    if (InStream == nullptr)
        return E_INVALIDARG;
    *InStream = nullptr;
    return GuardLibraryCall(&Archive->LibraryErrors, [&]() -> HRESULT {
        const std::string First = SingleVolumeFile(Archive);
        const std::string Wanted = Name != nullptr ? Utf8FromWide(Name) : std::string();
        // Only a plain file name, looked for beside the first volume: a name
        // with a folder part could reach anywhere.
        if (First.empty() || Wanted.empty() || Wanted == "." || Wanted == ".." ||
            Wanted.find('/') != std::string::npos)
            return S_FALSE;
        const std::string Folder = ExtractFileDir(First);
        // With First "/data/a.zip" and Wanted "a.z01" this opens "/data/a.z01"; a bare "a.zip" has
        // no folder, and a slash put before the name would point at the root.
        TStream* Volume = Archive->OpenVolumeFile(Folder.empty() ? Wanted : Folder + "/" + Wanted);
        if (Volume == nullptr) {
            // Later misses don't replace the first name.
            if (MissingVolumeName.empty())
                MissingVolumeName = Wanted;
            return S_FALSE;
        }
        // The adapter owns Volume from here and frees it on its last release; Detach below passes
        // our reference on to the library.
        auto Adapter = MakeComObject<TDzSevenzipInStream>(Volume, true, &Archive->LibraryErrors);
        *InStream = static_cast<IInStream*>(Adapter.Detach());
        VolumeGiven = true;
        return S_OK;
    });
}

}  // namespace dz
