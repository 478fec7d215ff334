// Texts shown to attendees for what the relay reports in short codes.

const refusals = {
  'slow down': 'Slow down: wait a moment before sending again.',
  'profile required': 'Pick a name first.',
  'poll closed': 'This poll is closed.',
  'invalid vote': 'That vote is not valid.',
  'cannot meet': 'You cannot meet this person.',
  'you are not connected by this question': 'You can only meet people who asked or liked the same question.',
  'thread closed': 'Replies are closed.',
  'thread full': 'This thread is full.',
  'reactions closed': 'Reactions are closed right now.',
  'chat closed': 'This chat has ended.',
  'presenter chat off': 'The presenter is not taking chats.',
  'cannot chat': 'You cannot chat with this person.',
  'talk ended': 'The talk has ended.',
};

export function toastText(message) { return refusals[message] || message; }

// The room channel's state as the phone says it.
export const connection = {
  connecting: 'Connecting…',
  lost: 'Connection lost. Reconnecting…',
  unreachable: 'The talk cannot be reached: it may have ended. This page keeps trying.',
  notSent: 'Not connected. Try again in a moment.',
  notSentUnreachable: 'The talk cannot be reached right now, so this was not sent.',
};

// Said when the room turns out to have what the page had said was not sent (the link died on
// the way back, after it had arrived).
export const sentAfterAll = {
  question: 'Your question was sent after all.',
  reply: 'Your reply was sent after all.',
  message: 'Your message was sent after all.',
  vote: 'Your vote was counted after all.',
};

export const notices = {
  reply: 'New reply to your question.',
  approved: 'Your question was approved.',
  rejected: 'Your question was not approved.',
  answered: 'Your question was answered.',
  merged: 'Your question was merged with a similar one.',
};

export const chatEndings = {
  closed: 'The chat was closed.',
  blocked: 'You blocked this person. The chat has ended.',
  expired: 'Chat time is over.',
  ended: 'The presenter ended all chats.',
  offline: 'The presenter left, so chats have ended.',
};

export const recapErrors = {
  closed: 'Sign-up for the recap is closed.',
  offline: 'The presenter is offline. Try again in a moment.',
  rate: 'Too many attempts.',
  invalid: 'Please check the e-mail address.',
};

export const REACTIONS = [
  ['agree', '👍', 'Agree'],
  ['insightful', '💡', 'Insightful'],
  ['funny', '😂', 'Funny'],
  ['metoo', '🙋', 'Me too'],
  ['applause', '👏', 'Applause'],
];
