// SPDX-License-Identifier: LGPL-2.1-or-later
// What every read-only archive shares: the destination of a running
// extraction, the choice of each item's output, and the guard against
// changes while extracting.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive/compression_archive.h"
#include "archive/compression_item.h"
#include "writer/tree_writer.h"

namespace dz {

class TDzDecompressArchive;

// An item that was not written as stored: its path (as it would lie in the
// destination, or as the archive names it) and why.
struct TItemFailure {
    std::string Path;
    std::string Reason;
};

// One item's output as the archive decided it, for the owner's
// ItemExtractEvent to see and change: a path below the destination (written
// through the tree writer), or instead a file named in full, or instead a
// stream (freed after the item when OwnsStream is set). An output the owner
// gave the item comes as its name or stream.
struct TItemOutputRequest {
    std::string PathInDestination;
    std::string FileName;
    TStream* Stream = nullptr;
    bool OwnsStream = false;
};

using TDzItemExtractEvent =
    std::function<bool(TDzDecompressArchive* Sender, int32_t Index, TItemOutputRequest& Output)>;

// What a caller sets on a read-only archive besides TDzArchiveSettings; kept
// together for the same reason.
struct TDzDecompressSettings {
    // Asked for each item's output before the archive's own choice.
    TDzItemExtractEvent ItemExtractEvent;
    // ItemExtractEvent may be called from several threads at once, each call
    // about an item of its own: an extraction spread over threads gives it
    // to each. Otherwise such an extraction stays on one thread.
    bool ItemExtractEventOnAnyThread = false;
    // The code page (an iconv name) of item names stored in a legacy one;
    // detected over all such names of the archive when empty.
    std::string NameEncoding;
    // Off: the first item that cannot be written raises (after its library
    // call) and data failures raise at the end, as CheckItemOutcomes does.
    // On: every item is tried and the failures are only listed.
    bool ContinueAfterItemFailure = false;
    // A folder already open to extract into, used instead of opening
    // DestinationFolder (which then only names it); -1 for none. Not owned.
    int DestinationHandle = -1;
    // How messages name the destination: where its content is found in the
    // end, when it is written somewhere else first; DestinationFolder (without
    // its trailing '/') when empty. Here, so that a further thread's archive
    // names it the same.
    std::string DestinationShownAs;
};

class TDzDecompressArchive : public TDzCompressionArchive, public TDzDecompressSettings {
public:
    using TDzCompressionArchive::TDzCompressionArchive;

    static StreamAccessMode VolumeAccessMode() { return StreamAccessMode::ReadShared; }
    static StreamAccessMode ItemAccessMode() { return StreamAccessMode::CreateNew; }

    // Decides one item's output inside DestinationFolder and gives it to the
    // item (its folder made); false gives the library no output for it.
    virtual bool PrepareItemExtraction(int32_t Index);
    virtual void ReadItemList() = 0;
    // Reads the archive through once to list every item, for an archive that
    // lists its items only as it extracts them (one read in one pass); raises
    // what the stream's damage is, the items before it listed. Any other
    // archive is listed already: nothing to do.
    virtual void ListEverything() {}
    // Extracts the marked items (or every item, marking each) into
    // DestinationFolder through DecodeItems; raises as CheckItemOutcomes does
    // and with ArchiveDamage unless ContinueAfterItemFailure is on.
    virtual void ExtractMarked(const std::string& DestinationFolder, bool CreateSubFolders);
    virtual void ExtractEverything(const std::string& DestinationFolder, bool CreateSubFolders);
    // Extracts the items of Indices (ascending) as ExtractMarked does, without
    // reading or changing any IsMarked. The extraction touches these items
    // only (and needs no others to be listed), so that other threads may
    // use the rest meanwhile.
    void ExtractIndices(const std::string& DestinationFolder, bool CreateSubFolders,
                        const std::vector<uint32_t>& Indices);

    // Raises "Operation is not supported while decompressing" while extracting.
    void RejectWhileDecompressing() const;

    // The sequence every decoder drives for one item: PrepareItemExtraction
    // (the archive's, through the item), the item's AcquireItemStream when
    // data comes, then RecordItemOutcome with the decoder's result, which
    // finishes (FinishItemExtraction) or discards (DiscardItemOutput) the
    // output. Whenever one of these raises, the decoder hands the error to
    // HandleItemFailure: it returns when the extraction goes on without the
    // item (ContinueAfterItemFailure on, a failure of that item alone), and
    // raises otherwise (a full disk, a vanished destination, or
    // ContinueAfterItemFailure off), with a file error's path given in full.
    void HandleItemFailure(int32_t Index, std::exception_ptr Error);
    // The sequence's first step: the item's PrepareItemExtraction, a failure
    // of it handed to HandleItemFailure. False when the item gets no output
    // (the decoder skips its data); raises what HandleItemFailure raises.
    bool PrepareOrSkipItem(TDzCompressionItem& Item, int32_t Index);
    // Records the decoder's result for the item (unless its output already
    // failed) and finishes or discards its output; a failure on the way goes
    // through HandleItemFailure. Raises EDzPasswordError when the item failed
    // for the password: the decoder said so, or the decoder asked for a
    // password and this encrypted item failed its data or CRC check before any
    // encrypted item came out right.
    void RecordItemOutcome(int32_t Index, TOperationOutcome Outcome);
    // Takes back the item's outcome and its failure line, for a decoder that
    // decodes the item once more; its output must be discarded already.
    void ForgetItemOutcome(int32_t Index);

    // The writer of the running extraction, opened on first use:
    // DestinationHandle when one is given, otherwise DestinationFolder, made
    // with every missing parent.
    TTreeWriter& AcquireOutputWriter();
    // Folder modes and times applied, the writer let go; outputs of items
    // left without a result are removed first, and no item keeps an output
    // decided for the run. Raises nothing.
    void EndOutputWriting() noexcept;

    // Every decoder's extraction is framed so: StartDecompressing refuses a
    // second one, sets DestinationFolder (with a trailing '/') and
    // CreateSubFolders and marks the run; StopDecompressing, called last
    // (after EndOutputWriting), forgets the destination and ends the mark.
    void StartDecompressing(const std::string& Destination, bool SubFolders);
    void StopDecompressing() noexcept;

    // Every decoder starts an extraction so: the failures and outcomes of
    // the requested items forgotten, the damage flags cleared.
    void BeginExtraction(const std::vector<uint32_t>& Indices);

    // Spreading the items over threads (ExtractInParallel), for the classes
    // whose ArchiveClass().ItemSpread() allows it.
    //
    // A sibling: a new archive of this one's class over the same volume
    // files, not opened, with every setting of this one (TDzArchiveSettings
    // and TDzDecompressSettings, events included). Its volumes are named as
    // this archive found them, without asking VolumeRequestEvent again.
    // nullptr when this archive cannot have one (one read from a stream, or
    // by another decoder). Called while no other thread uses this archive.
    virtual std::unique_ptr<TDzDecompressArchive> NewSibling() const { return nullptr; }
    // On a sibling, in the thread that uses it: opens it without listing any
    // item; the item count, -1 when the open was cancelled.
    virtual int64_t OpenWithoutListing() { return -1; }
    // On a sibling opened: lists the items of Indices alone, the other places
    // left empty. Names stored in a legacy code page are taken from Listed
    // (the archive it is a sibling of, listed in full), which decoded them
    // over the whole archive; the items of Indices must be ones nobody
    // changes meanwhile.
    virtual void ListSomeItems(const std::vector<uint32_t>& Indices, TDzCompressionArchive& Listed);
    // The solid block of each item (-1 for none: a folder, an empty file);
    // false when the archive does not say; raises what the library said when
    // it could not tell.
    virtual bool ReadSolidBlocks(std::vector<int64_t>& Blocks);
    // Whether some item is decoded together with others (kept in a solid
    // resource), so that reading it alone means decoding theirs again;
    // false when the archive does not say.
    virtual bool HoldsSolidItems() { return false; }

    // The items of the last extraction that were not written as stored.
    std::vector<TItemFailure> ItemFailures;
    // What the decoder reports about the archive as a whole (damaged
    // headers, an unexpected end, ...); empty when nothing.
    std::string ArchiveDamage;
    bool CreateSubFolders = false;
    bool DecompressInProgress = false;
    std::string DestinationFolder;

protected:
    // The decoder's part of an extraction: the items of Indices (ascending)
    // through the sequence above, ArchiveDamage set from what the decoder
    // says of the archive. Called between StartDecompressing and
    // BeginExtraction before, EndOutputWriting and StopDecompressing after.
    virtual void DecodeItems(const std::vector<uint32_t>& Indices) = 0;

    // Names and link targets stored in a legacy code page (each byte the
    // reader could not take as UTF-8 kept as U+EF00 + byte) decoded with
    // NameEncoding, or with the code page detected over all such names of
    // the listed items. A name no code page decodes keeps its bytes.
    void DecodeLegacyItemNames();
    // The same for an item met while the archive is read in one pass: the
    // code page is detected over the legacy names met so far and kept while
    // it decodes the later ones.
    void DecodeLegacyItemName(TDzCompressionItem& Item);
public:
    // The code page the legacy names were decoded with (empty for none);
    // another reading of the same archive starts from it.
    const std::string& LegacyCodePage() const { return FLegacyCodePage; }
    void AdoptLegacyCodePage(const std::string& CodePage) { FLegacyCodePage = CodePage; }

protected:
    // Whether the reader took every byte 0x5C of a stored name for a
    // separator (formats made on Windows): then the second byte of a
    // double-byte character may have become one.
    virtual bool ReaderSplitsAtBackslash() const { return false; }

private:
    // Decodes the item's legacy name and link targets with CodePage; false
    // when one of them holds bytes that it cannot convert.
    bool DecodeItemWith(TDzCompressionItem& Item, const std::string& CodePage, bool Force);

    // The code page of the legacy names decoded so far, and (for an archive
    // read in one pass) the stored names it was detected over.
    std::string FLegacyCodePage;
    std::vector<std::string> FLegacyNamesSeen;

    std::string ShownDestination() const;
    // The output Request names for the item, its folder made.
    std::unique_ptr<TItemOutput> MakeItemOutput(TDzCompressionItem& Item, TItemOutputRequest& Request);
    // Only: the run touches the items of Indices alone (ExtractIndices);
    // otherwise every listed item, as decoders that list while they extract
    // need.
    void ExtractItems(const std::string& Destination, bool SubFolders, const std::vector<uint32_t>& Indices,
                      bool Only);
    // Calls Visit for each item of the running extraction: the requested ones
    // when it touches those alone, else every listed one.
    template <class F>
    void ForEachRunItem(F Visit);

    // The items of a running extraction that touches those alone; null else.
    const std::vector<uint32_t>* FRunIndices = nullptr;

    std::unique_ptr<TTreeWriter> FWriter;
    // An encrypted item of the running extraction came out right: the
    // password is right, and a later failure is damage.
    bool EncryptedItemWritten = false;
};

// The path of an item below Folder (which ends with '/'), kept inside it:
// components split at '/' and '\', a drive designation, empty and "."
// components dropped, ".." removing the component before it. Empty when no
// component is left.
std::string ContainedItemPath(const std::string& Name);

}  // namespace dz
