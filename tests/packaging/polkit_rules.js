// Evaluates a polkit rules file as polkitd would run it, over a table of
// subjects, and fails on any answer that differs from the table's.
//   node tests/packaging/polkit_rules.js RULES_FILE ACTION_ID
"use strict";
const fs = require("fs");
const vm = require("vm");

const [rulesFile, actionId] = process.argv.slice(2);
if (!rulesFile || !actionId) {
    console.error("usage: polkit_rules.js RULES_FILE ACTION_ID");
    process.exit(2);
}

// What polkitd hands a rules file: the results it may answer and addRule.
// A rule that answers nothing (undefined or null) leaves the decision to the
// next rule and finally to the action's defaults.
const rules = [];
const polkit = {
    Result: {
        NO: "no",
        YES: "yes",
        AUTH_SELF: "auth_self",
        AUTH_SELF_KEEP: "auth_self_keep",
        AUTH_ADMIN: "auth_admin",
        AUTH_ADMIN_KEEP: "auth_admin_keep",
        NOT_HANDLED: null,
    },
    addRule: (rule) => rules.push(rule),
    addAdminRule: () => {},
    log: () => {},
    spawn: () => {
        throw new Error("a rule may not run programs");
    },
};
vm.runInNewContext(fs.readFileSync(rulesFile, "utf8"), { polkit }, { filename: rulesFile });
if (rules.length === 0) {
    console.error("FAIL: the file adds no rule");
    process.exit(1);
}

function decide(id, subject) {
    const action = { id, lookup: () => undefined };
    for (const rule of rules) {
        const answer = rule(action, subject);
        if (answer !== undefined && answer !== null)
            return answer;
    }
    return "defaults";
}

function subject(groups, local, active) {
    return {
        user: "someone",
        groups,
        local,
        active,
        isInGroup: (group) => groups.includes(group),
        isInNetGroup: () => false,
    };
}

const other = "org.freedesktop.NetworkManager.settings.modify.system";
// [what, action, groups, local, active, answer]
const table = [
    ["sudo member at the machine", actionId, ["users", "sudo"], true, true, "yes"],
    ["netdev member at the machine", actionId, ["netdev"], true, true, "yes"],
    ["wheel member at the machine", actionId, ["wheel"], true, true, "yes"],
    ["admin member at the machine", actionId, ["admin"], true, true, "yes"],
    ["another user at the machine", actionId, ["users", "audio"], true, true, "defaults"],
    ["a group whose name only starts alike", actionId, ["sudoers", "netdev2"], true, true, "defaults"],
    ["sudo member, session not in front", actionId, ["sudo"], true, false, "no"],
    ["sudo member, remote session", actionId, ["sudo"], false, true, "no"],
    ["another user, remote session", actionId, ["users"], false, false, "no"],
    ["sudo member, another action", other, ["sudo"], true, true, "defaults"],
    ["another user, another action, remote", other, ["users"], false, false, "defaults"],
];

let failed = 0;
for (const [what, id, groups, local, active, expected] of table) {
    const answer = decide(id, subject(groups, local, active));
    if (answer !== expected) {
        console.error(`FAIL: ${what}: ${answer}, expected ${expected}`);
        ++failed;
    }
}
if (failed)
    process.exit(1);
console.log(`polkit rules OK (${table.length} subjects)`);
