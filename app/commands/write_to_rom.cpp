// Write to Rom: the export options dialog, then the document's plan for each part with
// its messages and questions shown in order, then the commit and what it did. Undo Last
// Write takes the newest write back.
#include <iterator>

#include "app/tovane_dlg.h"
#include "writeback/pointer_fixer.h"

namespace tovane {

bool CTovaneDlg::AskAboutPlan(WritePlan& plan, WriteRequest& request) {
    // Part by part, as the write decides them: a part's messages, then its question; the
    // answer decides the parts after it, so the plan is made again with it.
    size_t told = 0;
    for (;;) {
        for (; told < plan.parts.size(); ++told) {
            const PlannedPart& part = plan.parts[told];
            for (Message message : part.messages) {
                if (message.caption.empty()) message.caption = m_appTitle;
                m_host.MessageBox(message);
            }
            if (part.unanswered) break;
        }
        const PlannedPart* unanswered = plan.Unanswered();
        if (!unanswered) return true;
        Message question = *unanswered->question;
        question.caption = m_appTitle;
        request.answers.push_back(m_host.MessageBox(question) == kIdOk);
        ++told;
        plan = {};  // the ROM as read for it is let go before it is read again
        plan = m_doc.PlanWrite(request);
    }
}

void CTovaneDlg::OnWriteToRom() {
    m_doc.CheckPictureShown();
    m_dlgRomExport.Prefill(m_doc.ImageOffset(), m_doc.PaletteOffset(), m_doc.Mode() == ColorMode::bpp4 ? 0 : 1);
    // Edited colours are proposed for writing; otherwise the box stays as last left.
    if (m_doc.PaletteEdited()) m_dlgRomExport.m_bExportPalette = 1;
    // "Find free space" in the dialog: a place for the stream of the format chosen (or the
    // block's own format and encoder), which is never shorter than the optimal one.
    m_dlgRomExport.m_findFreeSpace = [this](bool image, const BlockFormat* format) {
        return m_doc.FindFreePlace(image, format);
    };
    const int answer = m_host.RunRomExport(m_dlgRomExport);
    m_dlgRomExport.m_findFreeSpace = nullptr;
    if (answer != kIdOk) return;
    UpdateData(true);
    WriteRequest request{.image = m_dlgRomExport.m_bExportImage != 0,
                         .palette = m_dlgRomExport.m_bExportPalette != 0,
                         .imageTarget = m_dlgRomExport.m_nNewImageOffset,
                         .paletteTarget = m_dlgRomExport.m_nNewPaletteOffset,
                         .autoAbort = m_dlgRomExport.m_bAutoAbort != 0,
                         .fixPointers = m_dlgRomExport.m_bFixPointers != 0,
                         .bestCompression = m_dlgRomExport.m_bBestCompression != 0,
                         .format = m_dlgRomExport.Format(),
                         .colours = m_rules.askAboutColours ? ColourChoice::ask : ColourChoice::asIs};
    if (!m_doc.StartWrite(request)) return;
    WritePlan plan = m_doc.PlanWrite(request);
    if (plan.changeQuestion) {
        Message question = *plan.changeQuestion;
        question.caption = m_appTitle;
        // Cancel: nothing is written, the picture stays.
        if (m_host.MessageBox(question) != kIdOk) return;
        request.overChange = true;
        plan = {};  // the ROM as read for it is let go before it is read again
        plan = m_doc.PlanWrite(request);
    }
    if (plan.colourQuestion) {
        Message question = *plan.colourQuestion;
        question.caption = m_appTitle;
        const std::optional<int> choice = m_host.AskChoice(
            question, std::vector<std::string>(std::begin(kColourChoiceTexts), std::end(kColourChoiceTexts)));
        // Cancel: nothing is written, the picture stays.
        if (!choice || *choice < 0 || *choice >= static_cast<int>(std::size(kColourChoiceTexts))) return;
        request.colours = static_cast<ColourChoice>(*choice + 1);
        plan = m_doc.PlanWrite(request);
    }
    AskAboutPlan(plan, request);
    // What the write drops of the undo journal (damaged records) is said before it is written.
    if (plan.rom && plan.rom->HasChanges())
        for (const std::string& warning : plan.rom->JournalWarnings()) ShowMessage(warning);
    const std::vector<PartOutcome>& parts = m_doc.Commit(plan);
    // Each pointer is reported once it is on disk.
    bool moved = false;
    for (const PartOutcome& part : parts) {
        moved = moved || part.moved;
        for (const uint32_t at : part.pointers) ShowMessage(PointerChangedMessage(at));
    }
    // The fields follow a moved block.
    if (moved) UpdateData(false);
    if (const auto report = WriteReportText(parts)) ShowMessage(*report);
}

void CTovaneDlg::OnUndoLastWrite() {
    if (!m_doc.RomOpened()) {
        ShowMessage("Open a ROM first.", MessageKind::refusal);
        return;
    }
    const Document::UndoReport undone = m_doc.UndoLastWrite();
    if (!undone.undone) {
        ShowMessage(undone.message, MessageKind::refusal);
        return;
    }
    UpdateData(false);
    ShowMessage(undone.message);
}

}  // namespace tovane
