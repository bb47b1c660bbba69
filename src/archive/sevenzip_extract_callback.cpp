// SPDX-License-Identifier: LGPL-2.1-or-later
#include "archive/sevenzip_extract_callback.h"

#include "archive/compression_item.h"
#include "archive/decompress_archive.h"
#include "archive/sevenzip_decompress_archive.h"
#include "archive/sevenzip_open_callback.h"
#include "archive/sevenzip_out_stream.h"
#include "platform/dz_error.h"
#include "platform/text_conversion.h"
#include "sevenzip/sevenzip_property.h"

namespace dz {

using namespace sevenzip;

// Answers the codec library while it extracts, turning its calls into progress reports, item
// outputs and item outcomes on the one archive object held here. For an item, GetStream comes
// first and stores the index, the output stream receives the data, and SetOperationResult then
// files the result under that stored index. The overrides are noexcept, so an escaping exception
// would end the process; work that may throw therefore runs inside GuardLibraryCall with the
// archive's LibraryErrors. Cancelling travels back to the library as E_ABORT.
HRESULT TDzSevenzipExtractCallback::QueryInterface(const GUID& Iid, void** Object)
{
    auto* Callback = static_cast<IArchiveExtractCallback*>(this);
    // IArchiveExtractCallback derives from IProgress, so one pointer answers both; the other two
    // interfaces are separate bases and need their own casts.
    return AnswerQueryInterface(*this, Callback, Iid, Object,
                                {{IID_ICompressProgressInfo, static_cast<ICompressProgressInfo*>(this)},
                                 {IID_ICryptoGetTextPassword, static_cast<ICryptoGetTextPassword*>(this)},
                                 {IID_IArchiveExtractCallback, Callback},
                                 {IID_IProgress, Callback}});
}

HRESULT TDzSevenzipExtractCallback::SetRatioInfo(const uint64_t* InSize, const uint64_t* OutSize) noexcept
{
    // A size the library leaves out becomes all ones, which the cast below turns into -1, so
    // ReportRatio can tell it from a real size of 0.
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
    // Kept as the maximum for later SetCompleted calls: after a total of 1000, a completed value
    // of 250 is reported as 250 of 1000.
    Archive->ProgressMaximum = static_cast<int64_t>(Total);
    return Archive->AbortRequested ? E_ABORT : S_OK;
}

HRESULT TDzSevenzipExtractCallback::SetCompleted(const uint64_t* CompleteValue) noexcept
{
    if (CompleteValue == nullptr)
        return S_OK;
    // Stored before the report, so the value is up to date even when the report cancels or throws.
    LastCompleted = static_cast<int64_t>(*CompleteValue);
    return GuardLibraryCall(&Archive->LibraryErrors, [&] {
        return Archive->ReportProgress(static_cast<int64_t>(*CompleteValue), Archive->ProgressMaximum) ? S_OK
                                                                                                        : E_ABORT;
    });
}

HRESULT TDzSevenzipExtractCallback::GetStream(uint32_t Index, ISequentialOutStream** OutStream,
                                              int32_t AskExtractMode) noexcept
{
    // Cleared first, so that each path without an output (test, skip, failed or refused item)
    // leaves the caller a null pointer.
    if (OutStream != nullptr)
        *OutStream = nullptr;
    return GuardLibraryCall(&Archive->LibraryErrors, [&]() -> HRESULT {
        // Set before the mode is looked at, because SetOperationResult gets no index and needs it
        // for tested and skipped items too.
        CurrentItemIndex = static_cast<int32_t>(Index);
        if (AskExtractMode != kExtract && AskExtractMode != kTest && AskExtractMode != kSkip)
            throw EAssertionFailed();
        if (AskExtractMode != kExtract)
            return S_OK;
        TDzCompressionItem* Item = Archive->ItemAt(CurrentItemIndex);
        bool Prepared = false;
        try {
            Prepared = Item->PrepareItemExtraction(CurrentItemIndex);
        } catch (...) {
            // Only a decompress archive can record the failure and go on with the next items; for
            // other archives the exception goes on to GuardLibraryCall.
            auto* Owner = dynamic_cast<TDzDecompressArchive*>(Archive);
            if (Owner == nullptr)
                throw;
            // Going on: the item gets no output, the library skips its data.
            Owner->HandleItemFailure(CurrentItemIndex, std::current_exception());
            return S_OK;
        }
        if (!Prepared)
            return S_FALSE;
        auto Stream = MakeComObject<TDzSevenzipOutStream>(Archive, CurrentItemIndex);
        // Detach passes the reference on to the library, which then has to release it.
        if (OutStream != nullptr)
            *OutStream = Stream.Detach();
        return S_OK;
    });
}

HRESULT TDzSevenzipExtractCallback::PrepareOperation(int32_t /*AskExtractMode*/) noexcept
{
    return S_OK;
}

HRESULT TDzSevenzipExtractCallback::SetOperationResult(int32_t OpRes) noexcept
{
    return GuardLibraryCall(&Archive->LibraryErrors, [&] {
        // Stays in force for any result code the switch does not list.
        TOperationOutcome Outcome = TOperationOutcome::UnknownError;
        switch (OpRes) {
        case kOK:
            Outcome = TOperationOutcome::Succeeded;
            break;
        case kUnsupportedMethod:
            Outcome = TOperationOutcome::UnsupportedMethod;
            break;
        case kDataError:
            Outcome = TOperationOutcome::DataError;
            break;
        case kCRCError:
            Outcome = TOperationOutcome::CrcError;
            break;
        case kWrongPassword:
            Outcome = TOperationOutcome::WrongPassword;
            break;
        case kUnavailable:
            Outcome = TOperationOutcome::UnavailableData;
            break;
        case kUnexpectedEnd:
            Outcome = TOperationOutcome::UnexpectedEnd;
            break;
        case kDataAfterEnd:
            Outcome = TOperationOutcome::DataAfterEnd;
            break;
        case kIsNotArc:
            Outcome = TOperationOutcome::NotAnArchive;
            break;
        case kHeadersError:
            Outcome = TOperationOutcome::HeadersError;
            break;
        default:
            break;
        }
        // A decompress archive does its own bookkeeping; the steps below finish or discard the
        // item for other archives.
        if (auto* Owner = dynamic_cast<TDzDecompressArchive*>(Archive)) {
            Owner->RecordItemOutcome(CurrentItemIndex, Outcome);
            return S_OK;
        }
        TDzCompressionItem* Item = Archive->ItemAt(CurrentItemIndex);
        Item->OutputCreated = false;
        Item->OperationOutcome = Outcome;
        if (Outcome == TOperationOutcome::Succeeded) {
            Item->FinishItemExtraction();
        } else {
            Item->ReleaseItemStream();
            Item->DiscardItemOutput();
        }
        return S_OK;
    });
}

}  // namespace dz
