"""The four networks in PyTorch, layer for layer as the Caffe definitions written by
mirelune-modelgen, with the map between PyTorch parameters and the Caffe blobs.

The waveform networks ("gustwane", "plosivex", "clothmute") are one-dimensional U-Nets:
width-17 convolutions, depthwise transposed convolutions for upsampling, leaky ReLU 0.2
in the encoder and plain ReLU in the decoder, decoder channels concatenated before the
centre-cropped encoder channels, and a residual sum with the input ("Eltwise1") followed
by a width-63 filter. The echo network ("reverbane_ai") has width-9 convolutions with
batch normalisation plus scale and no residual sum.
"""
import torch
import torch.nn.functional as F
from torch import nn

BLOCK = 16384
# Samples of a 16384 block that the waveform units keep at 44.1 kHz (margin 2100).
KEEP = (2100, BLOCK - 2100)

WAVE_NETS = {
    # name: encoder channels, decoder convolution channels, Eltwise2 adds Eltwise1
    "gustwane": ([7, 10, 25, 44, 69, 84, 108, 217], [62, 118, 128, 128, 80, 40, 32], False),
    "plosivex": ([12, 10, 27, 43, 61, 81, 139, 387], [159, 82, 47, 26, 24, 11, 3], True),
    "clothmute": ([19, 21, 40, 70, 94, 113, 167, 457], [97, 90, 60, 40, 34, 18, 8], False),
}
ECHO_NET = ([4, 4, 8, 16, 32, 64, 128, 256, 512, 512], [512, 256, 128, 64, 32, 16, 8, 4, 4])
NAMES = ["gustwane", "plosivex", "clothmute", "reverbane_ai"]


class RmsNorm(nn.BatchNorm1d):
    """Batch normalisation without the mean: in training each channel is divided by its
    root mean square over the batch, which the running variance tracks (the running mean
    stays zero). Stored, it is an ordinary batch normalisation that keeps the network
    positively homogeneous, so silence still gives silence and the answer scales with the
    level. Channels in `fixed` keep their stored variance (the identity start's path)."""

    def __init__(self, channels):
        super().__init__(channels)
        self.register_buffer("fixed", torch.zeros(channels, dtype=torch.bool))

    def forward(self, x):
        if not self.training:
            return super().forward(x)
        batch = x.pow(2).mean(dim=(0, 2))
        with torch.no_grad():
            self.running_var.copy_(torch.where(
                self.fixed, self.running_var,
                (1 - self.momentum) * self.running_var + self.momentum * batch))
        ms = torch.where(self.fixed, self.running_var, batch)
        scale = self.weight / torch.sqrt(ms + self.eps)
        return x * scale[:, None] + self.bias[:, None]


class _ConvGrad(torch.autograd.Function):
    """A convolution whose backward is two forward convolutions: PyTorch's own backward of
    these wide one-dimensional convolutions runs two to five times slower than its
    forward on a CPU, and dominated the training's time."""

    @staticmethod
    def forward(ctx, x, w, stride):
        ctx.save_for_backward(x, w)
        ctx.stride = stride
        return F.conv1d(x, w, stride=stride)

    @staticmethod
    def backward(ctx, g):
        x, w = ctx.saved_tensors
        s, k = ctx.stride, w.shape[-1]
        gx = gw = None
        if ctx.needs_input_grad[0]:
            spread = g
            if s > 1:  # the answer's samples back on the input's grid
                spread = g.new_zeros(g.shape[0], g.shape[1], (g.shape[2] - 1) * s + 1)
                spread[..., ::s] = g
            gx = F.conv1d(F.pad(spread, (k - 1, k - 1)), w.flip(-1).transpose(0, 1))
            # Input samples past the last stride step get no gradient.
            gx = F.pad(gx, (0, x.shape[-1] - gx.shape[-1]))
        if ctx.needs_input_grad[1]:
            gw = F.conv1d(x.transpose(0, 1), g.transpose(0, 1), dilation=s)[..., :k]
            gw = gw.transpose(0, 1)
        return gx, gw, None


class Conv(nn.Conv1d):
    """nn.Conv1d with the faster backward of _ConvGrad while it trains."""

    def forward(self, x):
        if not torch.is_grad_enabled():
            return super().forward(x)
        p = self.padding[0]
        y = _ConvGrad.apply(F.pad(x, (p, p)) if p else x, self.weight, self.stride[0])
        return y if self.bias is None else y + self.bias[:, None]


def centre(x, length):
    off = (x.shape[-1] - length) // 2
    return x[..., off:off + length]


class UNet(nn.Module):
    """A waveform network, or with echo=True the echo network."""

    def __init__(self, enc, dec, residual_out=False, echo=False):
        super().__init__()
        k = 9 if echo else 17
        self.echo, self.residual_out = echo, residual_out
        self.enc, self.enc_bn = nn.ModuleList(), nn.ModuleList()
        cin = 1
        for i, c in enumerate(enc):
            self.enc.append(Conv(cin, c, k, stride=1 if i == 0 else 2))
            self.enc_bn.append(RmsNorm(c) if echo else nn.Identity())
            cin = c
        self.up, self.dec, self.dec_bn = nn.ModuleList(), nn.ModuleList(), nn.ModuleList()
        for s, d in enumerate(dec):
            self.up.append(nn.ConvTranspose1d(cin, cin, 2, stride=2, groups=cin, bias=False))
            self.dec.append(Conv(cin, d, k))
            self.dec_bn.append(RmsNorm(d) if echo else nn.Identity())
            cin = d + enc[len(enc) - 2 - s]
        self.out = Conv(cin, 1, k)
        self.pad = nn.Conv1d(1, 1, 1, padding=4092 if echo else 2048)
        if not echo:
            self.final = Conv(1, 1, 63, padding=31, bias=False)
        self.act = nn.LeakyReLU(0.2)
        # Per decoder stage, how often each channel was above zero in training since the
        # last revive().
        self.alive = [torch.zeros(d) for d in dec]

    def forward(self, x):
        levels, h = [], x
        for conv, bn in zip(self.enc, self.enc_bn):
            h = self.act(bn(conv(h)))
            levels.append(h)
        for s, (up, conv, bn) in enumerate(zip(self.up, self.dec, self.dec_bn)):
            h = torch.relu(bn(conv(up(h))))
            if self.training:
                self.alive[s] += (h.detach() > 0).sum(dim=(0, 2))
            skip = levels[len(levels) - 2 - s]
            h = torch.cat([h, centre(skip, h.shape[-1])], dim=1)
        h = self.pad(self.out(h))
        if self.echo:
            return h
        e1 = h + x
        y = self.final(e1)
        return y + e1 if self.residual_out else y

    def start_at_identity(self):
        """Residual start: the correction path (conv_out) and every bias zero, the padding
        convolution a unit gain and the final filter a pass-through, so that the network
        answers its input exactly.

        The echo network has no residual sum; its identity runs through the outermost
        skip instead: the first convolution's channels 0 and 1 pass +x and -x, and since
        leaky(x) - leaky(-x) = 1.2 x, conv_out recovers x from them. Its batch
        normalisations start as unit gains (mean 0 and variance 1); training keeps the
        mean at zero and those two channels' variance at one."""
        with torch.no_grad():
            for p in self.parameters():
                p.zero_()
            for m in list(self.enc) + list(self.dec):
                nn.init.kaiming_uniform_(m.weight, a=0.2)
            for m in self.up:
                m.weight.fill_(1.0)  # nearest-neighbour upsampling
            self.pad.weight.fill_(1.0)
            if self.echo:
                for m in list(self.enc_bn) + list(self.dec_bn):
                    m.reset_running_stats()
                    m.weight.fill_((1.0 + m.eps) ** 0.5)
                tap = self.enc[0].kernel_size[0] // 2
                self.enc[0].weight[:2] = 0.0
                self.enc[0].weight[0, 0, tap] = 1.0
                self.enc[0].weight[1, 0, tap] = -1.0
                self.enc_bn[0].fixed[:2] = True
                skip = self.dec[-1].out_channels  # decoder channels come first
                self.out.weight[0, skip, tap] = 1.0 / 1.2
                self.out.weight[0, skip + 1, tap] = -1.0 / 1.2
                return
            self.final.weight.zero_()
            if not self.residual_out:
                self.final.weight[0, 0, 31] = 1.0

    def revive(self):
        """Gives the decoder channels that stayed at zero since the last call new incoming
        weights and no outgoing ones, so the network's answer is unchanged but the channel
        can learn again. Without biases a plain ReLU whose inputs are mostly positive dies
        for good once its weights turn negative. Returns (parameter, mask of the entries
        changed), whose optimiser state should be cleared, and the count revived."""
        touched, count = [], 0
        with torch.no_grad():
            for s, alive in enumerate(self.alive):
                dead = (alive == 0).nonzero().flatten()
                alive.zero_()
                if len(dead) == 0:
                    continue
                conv = self.dec[s]
                fresh = torch.empty_like(conv.weight)
                nn.init.kaiming_uniform_(fresh, a=0.2)
                conv.weight[dead] = fresh[dead]
                nxt = self.dec[s + 1] if s + 1 < len(self.dec) else self.out
                nxt.weight[:, dead] = 0.0
                rows = torch.zeros_like(conv.weight, dtype=torch.bool)
                rows[dead] = True
                cols = torch.zeros_like(nxt.weight, dtype=torch.bool)
                cols[:, dead] = True
                touched += [(conv.weight, rows), (nxt.weight, cols)]
                bn = self.dec_bn[s]
                if isinstance(bn, nn.BatchNorm1d):
                    bn.running_var[dead] = 1.0
                    bn.weight[dead] = (1.0 + bn.eps) ** 0.5
                    mask = torch.zeros_like(bn.weight, dtype=torch.bool)
                    mask[dead] = True
                    touched.append((bn.weight, mask))
                count += len(dead)
        return touched, count

    def biases(self):
        return [m.bias for m in self.modules()
                if isinstance(m, (nn.Conv1d, nn.ConvTranspose1d)) and m.bias is not None]

    def caffe_blobs(self):
        """{(layer, index): tensor} in the shapes of the Caffe blobs."""
        blobs = {}

        def conv(name, m):
            blobs[(name, 0)] = m.weight.unsqueeze(2)
            if m.bias is not None:
                blobs[(name, 1)] = m.bias

        def bn(name, m):
            blobs[(name + "_bn", 0)] = m.running_mean
            blobs[(name + "_bn", 1)] = m.running_var
            blobs[(name + "_bn", 2)] = torch.ones(1)
            blobs[(name + "_scale", 0)] = m.weight
            blobs[(name + "_scale", 1)] = m.bias

        if not self.echo:
            blobs[("cropped_shape", 0)] = torch.ones(1, 1, 1, 1)
            blobs[("cropped_shape", 1)] = torch.zeros(1)
        for i, m in enumerate(self.enc):
            conv(f"conv_enc{i + 1}", m)
            if self.echo:
                bn(f"conv_enc{i + 1}", self.enc_bn[i])
        for s, m in enumerate(self.dec):
            blobs[(f"deconv{s + 1}", 0)] = self.up[s].weight.unsqueeze(2)
            conv(f"conv_dec{s + 1}", m)
            if self.echo:
                bn(f"conv_dec{s + 1}", self.dec_bn[s])
        conv("conv_out", self.out)
        conv("conv_pad", self.pad)
        if not self.echo:
            conv("conv_final", self.final)
        return blobs

    def load_caffe_blobs(self, blobs):
        """Copies Caffe blobs ({(layer, index): numpy array}) into the parameters."""
        with torch.no_grad():
            for (layer, index), target in self.caffe_blobs().items():
                if layer == "cropped_shape" or (layer.endswith("_bn") and index == 2):
                    continue
                source = torch.as_tensor(blobs[(layer, index)]).reshape(target.shape)
                if layer.endswith("_bn"):
                    source = source / float(blobs[(layer, 2)][0] or 1.0)
                target.copy_(source)


def build(name):
    if name == "reverbane_ai":
        return UNet(*ECHO_NET, echo=True)
    enc, dec, res = WAVE_NETS[name]
    return UNet(enc, dec, residual_out=res)
