#pragma once

// Message box flags and results, with the values the register has always used.
namespace mb {
constexpr unsigned Ok = 0x00;
constexpr unsigned OkCancel = 0x01;
constexpr unsigned YesNoCancel = 0x03;
constexpr unsigned YesNo = 0x04;
// The question about a licence another operator changed since it was read: 查看最新内容 /
// 仍然保存 (仍然删除, 仍然恢复) / 取消, answered IdLatest, IdProceed or IdCancel.
constexpr unsigned LatestSaveCancel = 0x07;
constexpr unsigned LatestDeleteCancel = 0x08;
constexpr unsigned LatestRestoreCancel = 0x09;
constexpr unsigned IconError = 0x10;
constexpr unsigned IconQuestion = 0x20;
constexpr unsigned IconWarning = 0x30;
constexpr unsigned IconInformation = 0x40;
constexpr unsigned DefButton2 = 0x100;
constexpr unsigned DefButton3 = 0x200;

constexpr unsigned ButtonMask = 0x0F;
constexpr unsigned IconMask = 0xF0;
constexpr unsigned DefButtonMask = 0xF00;

constexpr int IdOk = 1;
constexpr int IdCancel = 2;
constexpr int IdYes = 6;
constexpr int IdNo = 7;
constexpr int IdLatest = 20;
constexpr int IdProceed = 21;
} // namespace mb
