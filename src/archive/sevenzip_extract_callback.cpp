#include "archive/sevenzip_extract_callback.h"

#include "archive/compression_item.h"
#include "archive/hard_link.h"
#include "archive/sevenzip_decompress_archive.h"
#include "archive/sevenzip_open_callback.h"
#include "archive/sevenzip_out_stream.h"
#include "platform/dz_error.h"
#include "platform/text_conversion.h"
#include "sevenzip/sevenzip_property.h"

namespace dz {

using namespace sevenzip;

HRESULT TDzSevenzipExtractCallback::QueryInterface(const GUID& Iid, void** Object)
{
    if (Object == nullptr)
        return E_INVALIDARG;
    if (Iid == IID_ICompressProgressInfo)
        *Object = static_cast<ICompressProgressInfo*>(this);
    else if (Iid == IID_ICryptoGetTextPassword)
        *Object = static_cast<ICryptoGetTextPassword*>(this);
    else if (Iid == IID_IArchiveExtractCallback || Iid == IID_IProgress || Iid == IID_IUnknown)
        *Object = static_cast<IArchiveExtractCallback*>(this);
    else {
        *Object = nullptr;
        return E_NOINTERFACE;
    }
    AddRefObject();
    return S_OK;
}

HRESULT TDzSevenzipExtractCallback::SetRatioInfo(const uint64_t* InSize, const uint64_t* OutSize) noexcept
{
    const uint64_t In = InSize != nullptr ? *InSize : ~0ULL;
    const uint64_t Out = OutSize != nullptr ? *OutSize : ~0ULL;
    return GuardLibraryCall(&Archive->LibraryErrors, [&] {
        return Archive->ReportRatio(static_cast<int64_t>(In), static_cast<int64_t>(Out)) ? S_OK : E_ABORT;
    });
}

HRESULT TDzSevenzipExtractCallback::CryptoGetTextPassword(BSTR* Password) noexcept
{
    return HandOutPassword(Archive, Password);
}

HRESULT TDzSevenzipExtractCallback::SetTotal(uint64_t Total) noexcept
{
    Archive->ProgressMaximum = static_cast<int64_t>(Total);
    return Archive->AbortRequested ? E_ABORT : S_OK;
}

HRESULT TDzSevenzipExtractCallback::SetCompleted(const uint64_t* CompleteValue) noexcept
{
    if (CompleteValue == nullptr)
        return S_OK;
    return GuardLibraryCall(&Archive->LibraryErrors, [&] {
        return Archive->ReportProgress(static_cast<int64_t>(*CompleteValue), Archive->ProgressMaximum) ? S_OK
                                                                                                        : E_ABORT;
    });
}

HRESULT TDzSevenzipExtractCallback::GetStream(uint32_t Index, ISequentialOutStream** OutStream,
                                              int32_t AskExtractMode) noexcept
{
    if (OutStream != nullptr)
        *OutStream = nullptr;
    return GuardLibraryCall(&Archive->LibraryErrors, [&]() -> HRESULT {
        CurrentItemIndex = static_cast<int32_t>(Index);
        if (AskExtractMode != kExtract && AskExtractMode != kTest && AskExtractMode != kSkip)
            throw EAssertionFailed();
        if (AskExtractMode != kExtract)
            return S_OK;
        TDzCompressionItem* Item = Archive->ItemAt(CurrentItemIndex);
        if (!Item->PrepareItemExtraction(CurrentItemIndex)) {
            // An item left with no output at all (its path keeps no component)
            // is skipped: S_FALSE would end the whole extraction in the library.
            if (Item->DiskFileName().empty() && Item->Stream() == nullptr)
                return S_OK;
            return S_FALSE;
        }
        auto Stream = MakeComObject<TDzSevenzipOutStream>(Archive, CurrentItemIndex);
        if (OutStream != nullptr)
            *OutStream = Stream.Detach();
        return S_OK;
    });
}

HRESULT TDzSevenzipExtractCallback::PrepareOperation(int32_t /*AskExtractMode*/) noexcept
{
    return S_OK;
}

bool TDzSevenzipExtractCallback::TakeHardLinkedContent(TDzCompressionItem& Item)
{
    auto* Owner = dynamic_cast<TDzSevenzipDecompressArchive*>(Archive);
    if (Owner == nullptr || Item.IsDirectory() || Item.DiskFileName().empty())
        return true;
    // A link entry that carries data of its own keeps it.
    if (Item.IsPresent(ItemPropertyKind::UncompressedSize) && Item.UncompressedSize() != 0)
        return true;
    std::wstring Target;
    try {
        ReadWideStringProperty(Owner->AcquireArchiveHandler(), static_cast<uint32_t>(Item.HandlerItemIndex),
                               HardLinkTargetProperty, [&Target](const std::wstring& V) { Target = V; });
    } catch (...) {
        return true;  // a format that cannot answer has no hard links
    }
    if (Target.empty())
        return true;
    Item.ReleaseItemStream();
    try {
        return CopyHardLinkedContent(Owner->DestinationFolder, Utf8FromWide(Target), Item.DiskFileName());
    } catch (...) {
        Item.DiscardItemOutput();
        throw;
    }
}

HRESULT TDzSevenzipExtractCallback::SetOperationResult(int32_t OpRes) noexcept
{
    return GuardLibraryCall(&Archive->LibraryErrors, [&] {
        TDzCompressionItem* Item = Archive->ItemAt(CurrentItemIndex);
        Item->OutputCreated = false;  // its result is known: nothing left to clean up
        switch (OpRes) {
        case kOK:
            if (!TakeHardLinkedContent(*Item)) {
                Item->OperationOutcome = TOperationOutcome::LinkTargetMissing;
                break;
            }
            Item->OperationOutcome = TOperationOutcome::Succeeded;
            Item->FinishItemExtraction();
            return S_OK;
        case kUnsupportedMethod:
            Item->OperationOutcome = TOperationOutcome::UnsupportedMethod;
            break;
        case kDataError:
            Item->OperationOutcome = TOperationOutcome::DataError;
            break;
        case kCRCError:
            Item->OperationOutcome = TOperationOutcome::CrcError;
            break;
        case kWrongPassword:
            Item->OperationOutcome = TOperationOutcome::WrongPassword;
            break;
        default:
            Item->OperationOutcome = TOperationOutcome::UnknownError;
            break;
        }
        Item->ReleaseItemStream();
        Item->DiscardItemOutput();
        return S_OK;
    });
}

}  // namespace dz
