#pragma once

// The question for a write that would go over another operator's change: the licence was
// written since this operator read it (the editor loaded it, the list showed it). Asked with
// no transaction open and nothing locked; the write that follows tests again.
enum class NewerChangeWrite { Save, Delete, Restore };
enum class NewerChangeAnswer {
    ShowLatest, // 查看最新内容: nothing written, the latest values shown
    Proceed,    // 仍然保存 / 仍然删除 / 仍然恢复: written over the change
    Cancel,     // 取消, the default: nothing written
};

// "该许可证在您打开后已被其他操作员修改。"; for several rows, how many of them were.
NewerChangeAnswer AskAboutNewerChange(NewerChangeWrite write, int changedRows = 1);
